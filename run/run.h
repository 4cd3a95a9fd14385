#pragma once

#include <string>
#include <string_view>

#include "run/console.h"
#include "run/file_services.h"

namespace qorun {

inline constexpr std::string_view kBanner = "Vellmoor Games Extracter by Halvane";
inline constexpr std::string_view kUsage = "Usage: qorun [resource file]";
inline constexpr std::string_view kExample = "Example: qorun tarvo.res";
inline constexpr std::string_view kCantFind = "Can't find ";

// Exit statuses: a script can tell whether everything was extracted.
enum class ExitStatus : int {
  kSuccess = 0,  // every entry written, or the usage lines shown
  kFailure = 1,  // the resource file is missing or empty, or a failure report
};

// The argument that a command tail names: the tail up to its carriage return
// or NUL, leading blanks removed, the letters a-z turned into A-Z.
std::string FormArgument(std::string_view command_tail);

// The whole run of the tool over the resource file that `command_tail` names.
ExitStatus Run(std::string_view command_tail, FileServices& files, Console& console);

}  // namespace qorun
