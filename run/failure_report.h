#pragma once

#include <string>
#include <string_view>

#include "format/failure.h"
#include "run/console.h"

namespace qorun {

// Shown in every failure report, padded to eight characters.
inline constexpr std::string_view kModuleName = "QORUN   ";
inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

// The report's text: a line break, then "MESSAGE in module QORUN    at address
// SSSS:OOOO" and a line break.
std::string FormatFailureReport(const Failure& failure);

// Writes the report and, when the user sits at the console, waits for a key.
void ReportFailure(const Failure& failure, Console& console);

}  // namespace qorun
