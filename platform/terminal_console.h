#pragma once

#include <string>

#include "extractor/console.h"

namespace qorun::platform {

// Standard output, and the key wait on the terminal of standard input.
// Output to a terminal goes out at once, a line at a time; output to a file
// or a pipe is collected and written in large blocks, and all of it is out by
// the time the console is destroyed.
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
  bool to_terminal_;
  std::string pending_;
};

}  // namespace qorun::platform
