/*
 * Fills a buffer with random bytes from the kernel, looping until none are left to fill.
 */
#include "host/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "host/host_error.h"

namespace qorun::host {

Expected<bool> FillRandom(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HostError(errno, "getrandom");
    // getrandom may deliver fewer bytes than asked for.
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace qorun::host
