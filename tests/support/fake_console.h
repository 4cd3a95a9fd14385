#pragma once

#include <string>

#include "run/console.h"

namespace qorun::testing {

// Records everything written; the test decides whether the user sits at the
// console.
class FakeConsole final : public Console {
 public:
  explicit FakeConsole(bool interactive = false) : interactive_(interactive) {}

  void Write(std::string_view bytes) override { output_.append(bytes); }
  bool IsInteractive() override { return interactive_; }
  void AwaitKey() override {
    ++key_waits_;
    output_ += "<key>";
  }

  const std::string& output() const { return output_; }
  int key_waits() const { return key_waits_; }

 private:
  bool interactive_;
  std::string output_;
  int key_waits_ = 0;
};

}  // namespace qorun::testing
