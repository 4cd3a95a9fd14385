#include "python/archive_extraction.h"

#include <pybind11/pybind11.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/host_error.h"
#include "host/output_directory.h"
#include "python/python_errors.h"

namespace qorun::python {
namespace {

using host::OutputDirectory;

constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// The archive's own file, so that no entry is written over it.
std::optional<host::FileIdentity> ArchiveIdentity(const Archive& archive) {
  struct stat status {};
  if (archive.descriptor() < 0 || ::fstat(archive.descriptor(), &status) != 0) return std::nullopt;
  return host::FileIdentity{status.st_dev, status.st_ino};
}

std::optional<Error> ExtractOne(const Archive& archive, const Entry& entry,
                                OutputDirectory& directory, const std::string& label,
                                const host::FileIdentity* never_this,
                                std::vector<std::byte>& buffer) {
  if (entry.name.empty()) {
    return Error{ErrorCode::kInvalidArgument,
                 "entry " + std::to_string(entry.index) + ": not a name that qorun can create"};
  }
  const std::string shown = label + "/" + entry.name;
  auto created = directory.Create(entry.name, OutputDirectory::Existing::kReplace, never_this);
  if (!created) return host::FileError(shown, created.failure());
  switch (created->left) {
    case OutputDirectory::Left::kNothing:
    case OutputDirectory::Left::kKept:  // not asked for: kReplace
      break;
    case OutputDirectory::Left::kDirectory:
      return Error{ErrorCode::kIsADirectory, shown + ": Is a directory"};
    case OutputDirectory::Left::kOther:
      return Error{ErrorCode::kNotRegularFile, shown + ": not a regular file: left as it is"};
    case OutputDirectory::Left::kProtected:
      return Error{ErrorCode::kInvalidArgument, shown + ": is the archive itself: left as it is"};
  }
  if (!created->file) return std::nullopt;
  for (std::uint64_t done = 0; done < entry.length;) {
    auto read = archive.Read(entry, done, buffer);
    if (!read) return read.error();
    if (*read == 0) return Error{ErrorCode::kIoError, shown + ": the archive ended early"};
    if (auto written = created->file->file().AppendBytes(std::span(buffer).first(*read));
        !written) {
      return host::FileError(shown, written.failure());
    }
    done += *read;
  }
  if (auto committed = created->file->Commit(); !committed) {
    return host::FileError(shown, committed.failure());
  }
  return std::nullopt;
}

}  // namespace

void ExtractEntries(const Archive& archive, std::span<const Entry> entries,
                    const std::string& directory) {
  std::optional<Error> failed;
  {
    const pybind11::gil_scoped_release released;
    auto output = OutputDirectory::Open(directory);
    if (!output) {
      failed = host::FileError(directory, output.failure());
    } else {
      const auto identity = ArchiveIdentity(archive);
      std::vector<std::byte> buffer(kPieceSize);
      for (const Entry& entry : entries) {
        failed = ExtractOne(archive, entry, **output, directory, identity ? &*identity : nullptr,
                            buffer);
        if (failed) break;
      }
    }
  }
  if (failed) Raise(*failed);
}

}  // namespace qorun::python
