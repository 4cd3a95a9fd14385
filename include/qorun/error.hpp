// libqorun's C++ error type, which qopack and qomount use too: what went
// wrong with a file or the host, as a value.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qorun {

// What went wrong, as a value: the library never throws across its API for a
// failure of the archive or the host, never ends the process, never prints.
enum class ErrorCode {
  kNotFound,         // no file at the path
  kAccessDenied,     // the host refused to open or read it
  kIsADirectory,     // the path names a directory
  kNotRegularFile,   // a device, a pipe or a socket
  kIoError,          // reading failed
  kNoSuchEntry,      // the archive has no entry of that index
  kInvalidArgument,  // a bad descriptor or a null pointer
  kOutOfMemory,
};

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
