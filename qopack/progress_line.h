#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace qorun::qopack {

// A line on a terminal that shows how far long work has come ("120.0 MiB of
// 512.0 MiB, 85.3 MiB/s"). It appears only once the work has taken a second,
// is redrawn at most a few times a second, and is erased by Clear (before
// other text goes to the terminal) and at the end.
class ProgressLine {
 public:
  // Shows nothing unless `enabled` (the stream is a terminal).
  ProgressLine(std::ostream& terminal, bool enabled, std::int64_t total_bytes);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Advance(std::int64_t bytes);
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::ostream& terminal_;
  bool enabled_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  bool shown_ = false;
};

}  // namespace qorun::qopack
