// qorun_archive_create: the C API over the host's CreateArchive, the one
// writer of qopack create too, so its checks and words are qopack's.
#include "qorun/writer.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/archive_writing.h"
#include "qorun/error.hpp"

namespace {

using qorun::Error;
using qorun::ErrorCode;

// Checks and converts the whole list before CreateArchive is called, so a bad item is refused
// before any writing starts.
std::optional<Error> Create(const char* path, const qorun_file* files, std::size_t count) {
  std::vector<qorun::host::NewArchiveFile> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const qorun_file& file = files[i];
    // A path alone is enough. Without one, both a name and data are needed, except that null data
    // passes with size 0, as for an empty file.
    if (file.path == nullptr && (file.name == nullptr || (file.data == nullptr && file.size > 0))) {
      return Error{ErrorCode::kInvalidArgument,
                   "qorun_archive_create: a file without a name or data"};
    }
    auto& input = inputs.emplace_back();
    if (file.name != nullptr) input.name = file.name;
    // The path wins when both are given: `data` and `size` are then ignored.
    if (file.path != nullptr) {
      input.path = file.path;
    } else {
      input.bytes = {static_cast<const std::byte*>(file.data), file.size};
    }
  }
  return qorun::host::CreateArchive(path, inputs);
}

qorun_status Report(const std::optional<Error>& failure, qorun_error* error) {
  const qorun_status status = failure ? qorun::StatusOf(failure->code) : QORUN_OK;
  if (error != nullptr) {
    error->status = status;
    // copy() adds no terminator, so one byte is held back for it and a longer message is cut. On
    // success the length is 0, which clears any old text.
    const std::size_t length =
        failure ? failure->message.copy(error->message, sizeof error->message - 1) : 0;
    error->message[length] = '\0';
  }
  return status;
}

}  // namespace

extern "C" qorun_status qorun_archive_create(const char* path, const qorun_file* files,
                                             size_t count, qorun_error* error) {
  // A null `files` is accepted with a count of 0, since nothing is read from it then.
  if (path == nullptr || (files == nullptr && count > 0)) {
    return Report(Error{ErrorCode::kInvalidArgument, "qorun_archive_create: null pointer"}, error);
  }
  // No exception may reach a C caller, so a failed allocation becomes a status here.
  try {
    return Report(Create(path, files, count), error);
  } catch (const std::bad_alloc&) {
    return Report(Error{ErrorCode::kOutOfMemory, "out of memory"}, error);
  }
}
