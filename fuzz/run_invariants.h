#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/run.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace qorun::fuzzing {

// Ends the fuzzer with a crash that names `what` when `condition` is false.
void Require(bool condition, const char* what);

// A failure report as shown on the console.
struct ReportShown {
  Message message;
  Place place;
};

// A run's console output, the key wait after a report left out: the banner,
// " written" lines and at most one failure report.
struct ConsoleShape {
  int written = 0;  // " written" lines; -1 when the output has another shape
  std::optional<ReportShown> report;
};
ConsoleShape ParseConsole(const testing::FakeConsole& console);

// One finished run of the extraction against the in-memory drive.
struct FinishedRun {
  std::string_view tail;
  const testing::FakeFileServices& files;
  const testing::FakeConsole& console;
  ExitStatus status;
  // The bytes of the resource file before the run; nothing when the argument
  // named no file.
  std::optional<std::string> archive;
};

// Checks what must hold after every run, whatever the archive holds:
// - nothing is created outside the current directory (the probe may create
//   the resource file where the argument names it, and leaves nothing behind);
// - the resource file is never opened for writing and its bytes stay;
// - the console holds the banner, then one " written" line per output file
//   that was closed, then at most one failure report in its exact format (or
//   the usage lines, or the missing-file line), and the key wait only after a
//   report;
// - every file opened is closed, and at most two are open at once;
// - the exit status is 1 exactly after a failure report or the missing-file
//   line.
void CheckRun(const FinishedRun& run);

}  // namespace qorun::fuzzing
