/*
 * Builds the library's Error from a host errno or a Failure: a coarse code for callers to branch
 * on, and a text that keeps the detail.
 */
#include "host/host_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace qorun::host {

// Coarser than errno: ENOSPC gives only kIoError, while HostError's text still tells it from EIO.
ErrorCode CodeForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ErrorCode::kNotFound;
    case EACCES:
    case EPERM:
      return ErrorCode::kAccessDenied;
    case EISDIR:
      return ErrorCode::kIsADirectory;
    case EBADF:
    case EINVAL:
      return ErrorCode::kInvalidArgument;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    case EEXIST:
      return ErrorCode::kExists;
    default:
      return ErrorCode::kIoError;
  }
}

Error HostError(int error, std::string_view label) {
  // generic_category() gives strerror_r's text: safe from any thread.
  return Error{CodeForErrno(error),
               std::string(label) + ": " + std::generic_category().message(error)};
}

Error FileError(std::string_view label, const Failure& failure) {
  // 0 means that no errno was kept, so the DOS message is the only text there is.
  if (failure.host_error != 0) return HostError(failure.host_error, label);
  return Error{ErrorCode::kIoError,
               std::string(label) + ": " + std::string(MessageText(failure.message))};
}

}  // namespace qorun::host
