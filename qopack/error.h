#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "format/failure.h"

namespace qorun::qopack {

// The one error type of qopack: what went wrong, in the words of a Linux
// tool, and the file or files it concerns (empty when none).
struct Error {
  std::string subject;
  std::string reason;
};

// A value, or the error that prevented it.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The reason for a failure: the host's text for its errno ("No such file or
// directory"), or the message of the failure where the host gave none.
std::string ReasonFor(const Failure& failure);

// `failure` of an operation on `subject`.
Error FileError(std::string subject, const Failure& failure);

// Writes "qopack: SUBJECT: REASON" (or "qopack: REASON") to `errors` and
// gives the exit status of an error, 1.
int ReportError(std::ostream& errors, const Error& error);

}  // namespace qorun::qopack
