#pragma once

#include "extractor/console.h"

namespace qorun::platform {

// Standard output, and the key wait on the terminal of standard input.
class TerminalConsole final : public Console {
 public:
  void Write(std::string_view bytes) override;
  bool IsInteractive() override;
  // The terminal's settings are restored on every path out, a signal that
  // ends the process included.
  void AwaitKey() override;
};

}  // namespace qorun::platform
