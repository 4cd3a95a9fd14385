/*
 * Turns what a finished run must satisfy into checks that abort the process, which the fuzzer sees
 * as a crash. CheckRun works out again from the command tail where the resource file should be,
 * checks the drive's records against that, then holds the console text and the exit status against
 * each other. The text is read in two stages: the key wait is cut off the end, then the rest is
 * consumed from the front into a ConsoleShape. The parsers answer a mismatch with a value, -1 or
 * nothing, and Require makes it fatal.
 */
#include "fuzz/run_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "run/failure_report.h"

namespace qorun::fuzzing {
namespace {

// Upper case only: 'B' gives 11 but 'b' gives -1, so an address in lower case does not pass as a
// report.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds up to four leading digits, so "01AF:" gives 431. A shorter text would pass with fewer
// digits, hence the caller checks the length first.
std::optional<std::uint16_t> Hex4(std::string_view text) {
  unsigned value = 0;
  for (const char c : text.substr(0, 4)) {
    if (HexDigit(c) < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(HexDigit(c));
  }
  return static_cast<std::uint16_t>(value);
}

// "\r\nMESSAGE in module QORUN    at address SSSS:OOOO\r\n", and nothing else.
std::optional<ReportShown> FailureReport(std::string_view text) {
  // The index of the matching text becomes the Message value below, so the table and the
  // enumeration must keep the same order.
  for (std::size_t i = 0; i < kMessageTexts.size(); ++i) {
    const std::string head =
        "\r\n" + std::string(kMessageTexts[i]) + " in module QORUN    at address ";
    if (!text.starts_with(head)) continue;
    const std::string_view place = text.substr(head.size());
    // Four digits, a colon, four digits and "\r\n" make 11 characters. The size is tested first,
    // which keeps place[4] in range and rules out trailing text.
    if (place.size() != 11 || place[4] != ':' || !place.ends_with("\r\n")) return std::nullopt;
    const auto segment = Hex4(place);
    const auto offset = Hex4(place.substr(5));
    if (!segment || !offset) return std::nullopt;
    return ReportShown{static_cast<Message>(i), Place{*segment, *offset}};
  }
  return std::nullopt;
}

// The output with the key wait that follows a report left out.
std::string WithoutKeyWait(const testing::FakeConsole& console) {
  std::string output = console.output();
  const std::string key_wait = "\r\n" + std::string(kKeyPrompt) + "<key>\r\n";
  Require(console.key_waits() <= 1, "at most one key wait");
  if (console.key_waits() == 1) {
    Require(output.ends_with(key_wait), "the key wait follows the report");
    output.resize(output.size() - key_wait.size());
  }
  return output;
}

ConsoleShape Parse(std::string_view output) {
  const std::string banner = std::string(kBanner) + "\r\n";
  if (!output.starts_with(banner)) return {-1, {}};
  output.remove_prefix(banner.size());
  ConsoleShape shape;
  // An empty line can only begin a report, whose text starts with "\r\n"; until then each line
  // must be a " written" line.
  while (!output.empty() && !output.starts_with("\r\n")) {
    const std::size_t end = output.find("\r\n");
    if (end == std::string_view::npos) return {-1, {}};
    if (!output.substr(0, end).ends_with(" written")) return {-1, {}};
    output.remove_prefix(end + 2);
    ++shape.written;
  }
  if (output.empty()) return shape;
  shape.report = FailureReport(output);
  if (!shape.report) return {-1, {}};
  return shape;
}

void CheckFiles(const FinishedRun& run, const std::optional<DosPath>& resource) {
  const testing::FakeFileServices& files = run.files;
  Require(files.open_files() == 0, "every file opened is closed");
  Require(files.most_open_files() <= 2, "at most the resource file and one output file open");
  const DriveState& drive = files.Drive();
  // The closing backslash stops a sibling directory whose name merely begins the same from
  // matching as a prefix.
  const std::string here = DosPath{drive.current_drive, drive.current_directory}.ToString() + "\\";
  for (const std::string& path : files.created_paths()) {
    if (resource && path == resource->ToString()) {
      Require(run.archive || !files.Exists(path), "the probe leaves no file behind");
      continue;
    }
    // A further backslash after the prefix would mean a subdirectory, which is refused too.
    Require(path.starts_with(here) && path.find('\\', here.size()) == std::string::npos,
            "nothing is created outside the working directory");
  }
  if (!run.archive) return;
  // From here on `resource` is set: CheckRun has already required it wherever there is an archive.
  for (const std::string& path : files.written_paths()) {
    Require(path != resource->ToString(), "the resource file is never opened for writing");
  }
  Require(files.Bytes(resource->ToString()) == *run.archive, "the resource file is unchanged");
}

}  // namespace

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

ConsoleShape ParseConsole(const testing::FakeConsole& console) {
  return Parse(WithoutKeyWait(console));
}

void CheckRun(const FinishedRun& run) {
  const std::string argument = FormArgument(run.tail);
  const auto resource = CheckName(argument, run.files.Drive());
  Require(!run.archive || resource, "an archive is only ever where a valid name leads");
  CheckFiles(run, resource ? std::optional(*resource) : std::nullopt);

  const std::string output = WithoutKeyWait(run.console);
  const std::string banner = std::string(kBanner) + "\r\n";
  if (argument.empty()) {
    Require(output == banner + std::string(kUsage) + "\r\n" + std::string(kExample) + "\r\n",
            "usage lines for an empty argument");
    return;
  }
  // Compared as a whole before Parse, which has no case for this line.
  if (output == banner + std::string(kCantFind) + argument + "\r\n") {
    Require(run.files.outputs_opened() == 0 && run.status == ExitStatus::kFailure,
            "the missing-file line ends the run");
    return;
  }
  const ConsoleShape shape = Parse(output);
  Require(shape.written >= 0, "banner, \" written\" lines, at most one failure report");
  const bool failed = shape.report.has_value();
  Require(run.console.key_waits() == 0 || failed, "a key wait only after a failure report");
  // Each output file gets its line once closed, except one that a failure stops.
  const int unreported = run.files.outputs_opened() - shape.written;
  // With three files opened and two lines shown, one is unreported, which only a failure excuses.
  // More lines than files makes the difference negative and fails as well.
  Require(unreported == 0 || (failed && unreported == 1),
          "one \" written\" line per output file closed");
  Require((run.status == ExitStatus::kFailure) == failed,
          "exit status 1 exactly after a failure report");
}

}  // namespace qorun::fuzzing
