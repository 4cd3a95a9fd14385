/*
 * Loops that repeat partial or interrupted socket and descriptor calls until a whole buffer has
 * moved, and a duplicating helper that reports failure as an Error.
 */
#include "host/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_error.h"

namespace qorun::host {

Expected<UniqueFd> DuplicateDescriptor(int fd, std::string_view label) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return HostError(errno, label);
  return copy;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // send may take only a part: of 10 bytes with 4 sent, the next turn offers the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ReceiveExactly(int fd, std::span<char> out, std::chrono::milliseconds wait) {
  // kWaitForever becomes -1 here, which poll takes as no time limit.
  const int timeout = static_cast<int>(wait.count());
  while (!out.empty()) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = ::read(fd, out.data(), out.size());
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of input: false even when part of `out` has been filled.
    if (got <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace qorun::host
