// libqorun's C++ error type, which qopack and qomount use too: what went
// wrong with a file or the host, as a value. Header-only, like the C++ API.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "qorun/archive.h"

namespace qorun {

// What went wrong, as a value: the library never throws across its API for a
// failure of the archive or the host, never ends the process, never prints.
// The values are the C API's statuses.
enum class ErrorCode {
  kNotFound = QORUN_NOT_FOUND,                // no file at the path
  kAccessDenied = QORUN_ACCESS_DENIED,        // the host refused to open, read or write it
  kIsADirectory = QORUN_IS_A_DIRECTORY,       // the path names a directory
  kNotRegularFile = QORUN_NOT_REGULAR_FILE,   // a device, a pipe or a socket
  kIoError = QORUN_IO_ERROR,                  // reading or writing failed
  kNoSuchEntry = QORUN_NO_SUCH_ENTRY,         // the archive has no entry of that index
  kInvalidArgument = QORUN_INVALID_ARGUMENT,  // a bad descriptor or a null pointer
  kOutOfMemory = QORUN_OUT_OF_MEMORY,
  kRefused = QORUN_REFUSED,  // an entry that qorun does not write
  kExists = QORUN_EXISTS,    // a file is there, and is kept
};

// The C API's status for a code, and the code for a status other than QORUN_OK.
constexpr qorun_status StatusOf(ErrorCode code) { return static_cast<qorun_status>(code); }
constexpr ErrorCode CodeOf(qorun_status status) {
  return status <= QORUN_OK || status > QORUN_EXISTS ? ErrorCode::kIoError
                                                     : static_cast<ErrorCode>(status);
}

struct Error {
  ErrorCode code;
  std::string message;  // for people: "tarvo.res: No such file or directory"
};

// A value, or the Error that prevented it.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace qorun
