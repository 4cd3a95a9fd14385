#pragma once

#include <cstdint>
#include <string>

#include "run/console.h"

namespace qorun::host {

// Standard output, and the key wait on the terminal of standard input.
// Output to a terminal goes out at once, a line at a time. Output to a file
// or a pipe is collected and written in large blocks, and also at the first
// line once 100 ms have passed since the last write, and at each Flush; all of
// it is out by the time the console is destroyed. Output that standard output
// refuses (a reader that has gone away, a full disk) is dropped.
class TerminalConsole final : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Write(std::string_view bytes) override;
  bool IsInteractive() override;
  // The terminal's settings are restored on every path out, a signal that
  // ends the process included.
  void AwaitKey() override;

  // Writes out what has been collected.
  void Flush();

 private:
  void WritePending(std::int64_t now);

  bool to_terminal_;
  std::string pending_;
  std::int64_t last_write_;  // on the coarse monotonic clock, in milliseconds
};

}  // namespace qorun::host
