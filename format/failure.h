#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "format/message.h"

namespace qorun {

// Where in the tool a failing file operation was called, shown in the failure
// report as "SSSS:OOOO". {0, 0} means "not yet known": the host services leave
// it so and the caller that knows its own call site fills it in.
struct Place {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  constexpr bool known() const { return segment != 0 || offset != 0; }
  friend constexpr bool operator==(Place, Place) = default;
};

// The one error type of the tool: a message of the fixed table and the place
// of the operation that failed. A failed host call also keeps the host's own
// error number, which qorun never shows but the Linux tools report in Linux's
// words; 0 when the failure is the tool's own.
struct Failure {
  Message message;
  Place place{};
  int host_error = 0;

  // Returns this failure located at `call_site`, unless it already is located.
  constexpr Failure At(Place call_site) const {
    return {message, place.known() ? place : call_site, host_error};
  }
  friend constexpr bool operator==(const Failure&, const Failure&) = default;
};

// The outcome of an operation that gives nothing back but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(failure) {}  // NOLINT: implicit by design

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }

  Status At(Place call_site) const { return ok() ? Status{} : Status{failure_->At(call_site)}; }

 private:
  std::optional<Failure> failure_;
};

// A value, or the failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Failure failure) : state_(std::in_place_index<1>, failure) {}   // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Failure& failure() const { return std::get<1>(state_); }
  Status status() const { return ok() ? Status{} : Status{failure()}; }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace qorun
