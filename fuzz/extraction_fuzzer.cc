// Runs the whole extraction on arbitrary input against the in-memory drive
// and checks what must hold for every archive, however made.
//
// Input: a settings byte, the command tail up to the first '\n', then the
// bytes of the resource file that the tail names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extractor/failure_report.h"
#include "extractor/run.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace {

using qorun::testing::FakeConsole;
using qorun::testing::FakeFileServices;

// The in-memory disk is small, so that sizes near 2^31 end in "Disk full"
// instead of in gigabytes of memory.
constexpr std::int64_t kCapacity = 1 << 20;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "\r\nMESSAGE in module QORUN    at address SSSS:OOOO\r\n", and nothing else.
bool IsFailureReport(std::string_view text) {
  for (const std::string_view message : qorun::kMessageTexts) {
    const std::string head = "\r\n" + std::string(message) + " in module QORUN    at address ";
    if (!text.starts_with(head)) continue;
    const std::string_view place = text.substr(head.size());
    if (place.size() != 11 || place[4] != ':' || !place.ends_with("\r\n")) return false;
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
      if (!IsHexDigit(place[i])) return false;
    }
    return true;
  }
  return false;
}

struct Shape {
  int written = 0;  // " written" lines; -1 when the output has another shape
  bool failure_report = false;
};

// Banner, then " written" lines, then at most one failure report.
Shape Parse(std::string_view output) {
  const std::string banner = std::string(qorun::kBanner) + "\r\n";
  if (!output.starts_with(banner)) return {-1};
  output.remove_prefix(banner.size());
  Shape shape;
  while (!output.empty() && !output.starts_with("\r\n")) {
    const std::size_t end = output.find("\r\n");
    if (end == std::string_view::npos) return {-1};
    if (!output.substr(0, end).ends_with(" written")) return {-1};
    output.remove_prefix(end + 2);
    ++shape.written;
  }
  if (output.empty()) return shape;
  if (!IsFailureReport(output)) return {-1};
  shape.failure_report = true;
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto settings = static_cast<unsigned char>(input[0]);
  const std::size_t tail_end = input.find('\n', 1);
  if (tail_end == std::string_view::npos) return 0;
  const std::string tail(input.substr(1, tail_end - 1));
  const std::string archive(input.substr(tail_end + 1));

  FakeFileServices files;
  files.SetCapacity(kCapacity + std::ssize(archive));
  if (settings & 1) files.SetWriteProtected();
  if (settings & 2) files.SetDirectoryFull();
  if (settings & 4) files.AddFile("C:\\WORK\\EXISTS", "old", /*read_only=*/true);

  const std::string argument = qorun::FormArgument(tail);
  const auto resource = qorun::CheckName(argument, files.Drive());
  const bool has_resource = resource && !archive.empty();
  if (has_resource) files.AddFile(resource->ToString(), archive);

  FakeConsole console(/*interactive=*/settings & 8);
  const qorun::ExitStatus status = qorun::Run(tail, files, console);

  std::string output = console.output();
  const std::string key_wait = "\r\n" + std::string(qorun::kKeyPrompt) + "<key>\r\n";
  if (console.key_waits() == 1) {
    Require(output.ends_with(key_wait), "the key wait follows the report");
    output.resize(output.size() - key_wait.size());
  }
  Require(console.key_waits() <= 1, "at most one key wait");

  Require(files.open_files() == 0, "every file opened is closed");
  Require(files.most_open_files() <= 2, "at most the resource file and one output file open");
  for (const std::string& path : files.created_paths()) {
    // The probe may create the resource file where the argument names it, as
    // long as it leaves nothing behind.
    if (resource && path == resource->ToString()) {
      Require(has_resource || !files.Exists(path), "the probe leaves no file behind");
      continue;
    }
    Require(path.starts_with("C:\\WORK\\") && path.find('\\', 8) == std::string::npos,
            "nothing is created outside the working directory");
  }
  if (has_resource) {
    for (const std::string& path : files.written_paths()) {
      Require(path != resource->ToString(), "the resource file is never opened for writing");
    }
    Require(files.Bytes(resource->ToString()) == archive, "the resource file is unchanged");
  }

  const std::string banner = std::string(qorun::kBanner) + "\r\n";
  if (argument.empty()) {
    Require(output == banner + std::string(qorun::kUsage) + "\r\n" + std::string(qorun::kExample) +
                          "\r\n",
            "usage lines for an empty argument");
    return 0;
  }
  if (output == banner + std::string(qorun::kCantFind) + argument + "\r\n") {
    Require(files.outputs_opened() == 0 && status == qorun::ExitStatus::kFailure,
            "the missing-file line ends the run");
    return 0;
  }
  const Shape shape = Parse(output);
  Require(shape.written >= 0, "banner, \" written\" lines, at most one failure report");
  const bool failed = shape.failure_report;
  // Each output file gets its line once closed, except one that a failure stops.
  const int unreported = files.outputs_opened() - shape.written;
  Require(unreported == 0 || (failed && unreported == 1),
          "one \" written\" line per output file closed");
  Require((status == qorun::ExitStatus::kFailure) == failed,
          "exit status 1 exactly after a failure report");
  return 0;
}
