#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "host/unique_fd.h"
#include "qorun/error.hpp"

namespace qorun::host {

// A second descriptor (close-on-exec) onto what `fd` is open on: the same
// open file, which stays open when `fd` is closed. `label` names it in the
// error.
Expected<UniqueFd> DuplicateDescriptor(int fd, std::string_view label);

// Sends all of `bytes` on the socket `fd`, retrying after a signal. False when
// the peer has gone (no SIGPIPE is raised) or sending fails.
bool SendAll(int fd, std::string_view bytes);

// ReceiveExactly's wait with no end.
inline constexpr std::chrono::milliseconds kWaitForever{-1};

// Reads exactly `out.size()` bytes from `fd`, retrying after a signal. False
// at the end of input, on a failure, or when `wait` passes with no new bytes
// (each arrival has `wait` afresh).
bool ReceiveExactly(int fd, std::span<char> out, std::chrono::milliseconds wait);

}  // namespace qorun::host
