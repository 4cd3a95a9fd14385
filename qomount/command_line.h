#pragma once

#include <string>
#include <vector>

#include "qorun/error.hpp"

namespace qorun::qomount {

// What `qomount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS]` asks for.
struct MountRequest {
  std::string archive;
  std::string mount_point;
  bool foreground = false;   // -f: stay in the foreground until unmounted
  bool auto_unmount = true;  // off with -o noauto_unmount
  // The -o options for libfuse and the kernel, one per element, in order,
  // without those qomount handles itself.
  std::vector<std::string> mount_options;
};

enum class Action { kMount, kShowHelp, kShowVersion };

struct CommandLine {
  Action action = Action::kMount;
  MountRequest request;
};

// Parses the arguments after the program name. Options may stand anywhere;
// "--" ends them. -h/--help and --version win over everything else. A command
// line that asks for nothing qomount can do gives kInvalidArgument and why.
Expected<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace qorun::qomount
