/*
 * Translates errno values into the library's errors, with the label in front of the system's text.
 */
#include "libqorun/host_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace qorun::library {

ErrorCode CodeForErrno(int error) {
  switch (error) {
    // These lookup failures share one code; the message text still tells them apart.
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
    // Whatever is not listed above, such as EIO or ENOSPC, counts as an I/O error.
    default:
      return ErrorCode::kIoError;
  }
}

Error HostError(int error, std::string_view label) {
  // generic_category() gives strerror_r's text: safe from any thread.
  return Error{CodeForErrno(error),
               std::string(label) + ": " + std::generic_category().message(error)};
}

}  // namespace qorun::library
