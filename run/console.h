#pragma once

#include <string_view>

namespace qorun {

// The tool's console: standard output, and the key wait of the failure report.
class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes as they stand. On a terminal they are out before the
  // call returns; output to a file may be collected, and is all out by the
  // end of the run.
  virtual void Write(std::string_view bytes) = 0;

  // True when neither standard input nor standard output is redirected.
  virtual bool IsInteractive() = 0;

  // Pauses shortly, discards the keys typed ahead and waits for one key
  // press, which is not echoed.
  virtual void AwaitKey() = 0;
};

inline constexpr std::string_view kLineBreak = "\r\n";

// Writes `text` and a line break in one piece.
void WriteLine(Console& console, std::string_view text);

}  // namespace qorun
