// qorun_archive_create: the C API over the one writer, with the checks of
// qopack create and its words. The only use of the writer in the library.
#include "qorun/writer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "format/resource_writer.h"
#include "host/host_error.h"
#include "host/posix_input_file.h"
#include "host/replacement_file.h"
#include "qorun/error.hpp"

namespace {

using qorun::Error;
using qorun::ErrorCode;
using qorun::PackedFile;

Error Refused(const std::string& subject, const std::string& reason) {
  return {ErrorCode::kRefused, subject.empty() ? reason : subject + ": " + reason};
}

// Writes the directory and the data; the files have passed every check.
std::optional<Error> Write(const std::string& archive, const qorun_file* files,
                           const std::vector<PackedFile>& packed) {
  auto replacement = qorun::host::ReplacementFile::Create(archive);
  if (!replacement) return qorun::host::FileError(archive, replacement.failure());
  qorun::host::PosixOutputFile& out = (*replacement)->file();
  const std::string directory = qorun::EncodeDirectory(packed);
  if (auto written = out.AppendBytes(std::as_bytes(std::span(directory))); !written) {
    return qorun::host::FileError(archive, written.failure());
  }
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const qorun_file& file = files[i];
    if (file.path == nullptr) {
      const std::span bytes(static_cast<const std::byte*>(file.data), file.size);
      if (auto written = out.AppendBytes(bytes); !written) {
        return qorun::host::FileError(archive, written.failure());
      }
      continue;
    }
    auto source = qorun::host::PosixInputFile::Open(file.path);
    if (!source) return qorun::host::FileError(file.path, source.failure());
    if ((*source)->Length() != packed[i].size) return Refused(file.path, "changed while packing");
    if (auto copied = out.AppendFrom(**source, 0, packed[i].size); !copied) {
      return qorun::host::FileError(archive, copied.failure());
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return qorun::host::FileError(archive, committed.failure());
  }
  return std::nullopt;
}

std::optional<Error> Create(const std::string& archive, const qorun_file* files,
                            std::size_t count) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = qorun::host::IdentityOf(archive);
  std::vector<PackedFile> packed;
  std::map<std::string, std::string> input_of;  // stored name -> its file
  for (std::size_t i = 0; i < count; ++i) {
    const qorun_file& file = files[i];
    if (file.path == nullptr && (file.name == nullptr || (file.data == nullptr && file.size > 0))) {
      return Error{ErrorCode::kInvalidArgument,
                   "qorun_archive_create: a file without a name or data"};
    }
    const std::string label = file.path != nullptr ? file.path : file.name;
    const std::string name = file.name != nullptr
                                 ? std::string(file.name)
                                 : std::filesystem::path(file.path).filename().string();
    const auto stored = qorun::StoredName(name);
    if (!stored) return Refused(label, "not a name that qorun can write (DOS 8.3 names only)");
    if (const auto [it, added] = input_of.emplace(*stored, label); !added) {
      return Refused("", it->second + " and " + label + " would both be stored as " + *stored);
    }
    auto size = static_cast<std::int64_t>(file.size);
    if (file.path != nullptr) {
      auto source = qorun::host::PosixInputFile::Open(file.path);
      if (!source) return qorun::host::FileError(file.path, source.failure());
      if (archive_identity && (*source)->identity() == *archive_identity) {
        return Refused(label, "is the archive itself");
      }
      size = (*source)->Length();
    }
    packed.push_back({*stored, size});
  }
  if (auto problem = qorun::PackingProblem(packed)) return Refused(archive, *problem);
  return Write(archive, files, packed);
}

qorun_status Report(const std::optional<Error>& failure, qorun_error* error) {
  const qorun_status status = failure ? qorun::StatusOf(failure->code) : QORUN_OK;
  if (error != nullptr) {
    error->status = status;
    const std::size_t length =
        failure ? failure->message.copy(error->message, sizeof error->message - 1) : 0;
    error->message[length] = '\0';
  }
  return status;
}

}  // namespace

extern "C" qorun_status qorun_archive_create(const char* path, const qorun_file* files,
                                             size_t count, qorun_error* error) {
  if (path == nullptr || (files == nullptr && count > 0)) {
    return Report(Error{ErrorCode::kInvalidArgument, "qorun_archive_create: null pointer"}, error);
  }
  try {
    return Report(Create(path, files, count), error);
  } catch (const std::bad_alloc&) {
    return Report(Error{ErrorCode::kOutOfMemory, "out of memory"}, error);
  }
}
