/*
 * Builds the text of a failure report and shows it, pausing for a key only at an interactive
 * console.
 */
#include "run/failure_report.h"

#include <array>
#include <cstdint>

namespace qorun {
namespace {

// Takes four bits at a time from the top, keeping leading zeros: 0x2F gives "002F".
void AppendHex4(std::string& out, std::uint16_t value) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string FormatFailureReport(const Failure& failure) {
  std::string report(kLineBreak);
  report.append(MessageText(failure.message)).append(" in module ").append(kModuleName);
  report.append(" at address ");
  AppendHex4(report, failure.place.segment);
  report += ':';
  AppendHex4(report, failure.place.offset);
  report.append(kLineBreak);
  return report;
}

void ReportFailure(const Failure& failure, Console& console) {
  console.Write(FormatFailureReport(failure));
  // With input or output redirected, the run ends without a prompt or a wait.
  if (!console.IsInteractive()) return;
  console.Write(kLineBreak);
  console.Write(kKeyPrompt);
  console.AwaitKey();
  console.Write(kLineBreak);
}

}  // namespace qorun
