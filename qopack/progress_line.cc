/*
 * Adds up finished bytes and redraws one terminal line in place, limited by the time since the
 * start and since the last drawing.
 */
#include "qopack/progress_line.h"

#include <cstdio>

namespace qorun::qopack {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

double Mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

ProgressLine::ProgressLine(std::ostream& terminal, bool enabled, std::int64_t total_bytes)
    : terminal_(terminal), enabled_(enabled), total_(total_bytes) {}

void ProgressLine::Advance(std::int64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The quiet start also keeps the elapsed seconds at 1 or more, so the rate below never divides
  // by zero.
  if (now - start_ < kQuietStart || now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char line[96];
  // "\033[K" erases what a longer earlier line leaves behind.
  std::snprintf(line, sizeof line, "\r%.1f MiB of %.1f MiB, %.1f MiB/s\033[K", Mebibytes(done_),
                Mebibytes(total_), Mebibytes(done_) / seconds);
  terminal_ << line << std::flush;
  shown_ = true;
}

void ProgressLine::Clear() {
  // Makes a repeated Clear, such as the destructor's, write nothing.
  if (!shown_) return;
  terminal_ << "\r\033[K" << std::flush;
  shown_ = false;
}

}  // namespace qorun::qopack
