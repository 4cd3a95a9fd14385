#include "libqorun/extraction.h"

#include <string_view>

#include "host/host_error.h"

namespace qorun::library {
namespace {

using host::OutputDirectory;

Error LeftAsItIs(OutputDirectory::Left left, const std::string& shown) {
  switch (left) {
    case OutputDirectory::Left::kNothing:
    case OutputDirectory::Left::kKept:
      break;
    case OutputDirectory::Left::kDirectory:
      return Error{ErrorCode::kIsADirectory, shown + ": Is a directory"};
    case OutputDirectory::Left::kOther:
      return Error{ErrorCode::kNotRegularFile, shown + ": not a regular file: left as it is"};
    case OutputDirectory::Left::kProtected:
      return Error{ErrorCode::kRefused, shown + ": is the archive itself: left as it is"};
  }
  return Error{ErrorCode::kExists, shown + ": File exists"};
}

// Writes one file; false when a file there was kept. `file` is the
// extraction's own onto the host file of `source`, or null.
Expected<bool> ExtractFile(const Source& source, host::PosixInputFile* file,
                           const qorun_entry& entry, const ExtractionTarget& target) {
  const std::string name = entry.name;
  // Under the name of the file there that it writes over, if any.
  const std::string shown = target.shown_prefix + target.directory.HostName(name);
  const host::FileIdentity* archive = file != nullptr ? &file->identity() : nullptr;
  auto created = target.directory.Create(name, target.existing, archive);
  if (!created) return host::FileError(shown, created.failure());
  if (created->left == OutputDirectory::Left::kKept) return false;
  if (created->left != OutputDirectory::Left::kNothing) return LeftAsItIs(created->left, shown);

  // The stored bytes (in the kernel where the archive is a host file), then
  // the zero fill; a file that shrank since it was opened gives zeros too.
  OutputFile& output = created->file->file();
  SourceInput input(source);
  InputFile& from = file != nullptr ? static_cast<InputFile&>(*file) : input;
  Status written =
      output.AppendFrom(from, entry.offset, static_cast<std::int64_t>(entry.stored_length));
  if (written)
    written = output.AppendZeros(static_cast<std::int64_t>(entry.length - entry.stored_length));
  if (!written) {
    if (input.error()) return *input.error();
    return host::FileError(shown, written.failure());
  }
  if (auto committed = created->file->Commit(); !committed) {
    return host::FileError(shown, committed.failure());
  }
  return true;
}

Error Refused(const qorun_entry& entry, std::string_view why) {
  return Error{ErrorCode::kRefused, "entry " + std::to_string(entry.index) + " (" +
                                        entry.stored_name + "): " + std::string(why)};
}

}  // namespace

Expected<std::size_t> Extract(const Source& source, const Directory& directory,
                              const qorun_entry* entry, ExtractionTarget target) {
  // Copies go through the host file's window, which is no thread's to share.
  std::unique_ptr<host::PosixInputFile> file;
  if (const host::PosixInputFile* shared = source.host_file()) {
    auto duplicate = shared->Duplicate();
    if (!duplicate) return host::FileError("the archive", duplicate.failure());
    file = std::move(*duplicate);
  }
  const auto stops_before = [&](const qorun_entry& e) {
    return directory.stop && e.index >= directory.stop->index;
  };
  if (entry != nullptr) {
    if (stops_before(*entry)) {
      return Refused(*entry, "qorun stops there: " + directory.stop->message);
    }
    if (entry->name[0] == '\0') return Refused(*entry, "qorun refuses its name");
    auto written = ExtractFile(source, file.get(), *entry, target);
    if (!written) return written.error();
    if (!*written) {
      return LeftAsItIs(OutputDirectory::Left::kKept,
                        target.shown_prefix + target.directory.HostName(entry->name));
    }
    return std::size_t{1};
  }
  std::size_t count = 0;
  for (const qorun_entry& file_entry : directory.entries) {
    auto written = ExtractFile(source, file.get(), file_entry, target);
    if (!written) return written.error();
    if (*written) ++count;
  }
  if (directory.stop) {
    return Refused(directory.directory[directory.stop->index],
                   "qorun stops there: " + directory.stop->message);
  }
  return count;
}

}  // namespace qorun::library
