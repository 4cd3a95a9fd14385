#include "qomount/command_line.h"

#include <string_view>

namespace qorun::qomount {

namespace {

// Splits one -o argument at its commas; libfuse's "\," stays inside an option.
std::vector<std::string> SplitOptions(std::string_view list) {
  std::vector<std::string> options(1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\\' && i + 1 < list.size()) {
      options.back() += list.substr(i, 2);
      ++i;
    } else if (list[i] == ',') {
      options.emplace_back();
    } else {
      options.back() += list[i];
    }
  }
  return options;
}

Error UsageError(std::string reason) {
  return Error{ErrorCode::kInvalidArgument, std::move(reason)};
}

// Takes the options of one -o argument into `request`; gives how many.
Expected<std::size_t> TakeOptions(std::string_view list, MountRequest& request) {
  std::size_t taken = 0;
  for (std::string& option : SplitOptions(list)) {
    if (option.empty()) continue;
    ++taken;
    if (option == "auto_unmount") {
      request.auto_unmount = true;
    } else if (option == "noauto_unmount") {
      request.auto_unmount = false;
    } else if (option == "rw") {
      return UsageError("the mount is read-only: -o rw is refused");
    } else {
      request.mount_options.push_back(std::move(option));
    }
  }
  return taken;
}

}  // namespace

Expected<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return CommandLine{Action::kShowHelp, {}};
    if (arg == "--version") return CommandLine{Action::kShowVersion, {}};
  }

  CommandLine command;
  MountRequest& request = command.request;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-f") {
      request.foreground = true;
    } else if (arg.starts_with("-o")) {
      std::string_view list = std::string_view(arg).substr(2);
      if (list.empty()) {
        if (i + 1 == args.size()) return UsageError("-o needs a list of mount options");
        list = args[++i];
      }
      if (auto taken = TakeOptions(list, request); !taken) return taken.error();
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }

  if (operands.empty()) return UsageError("no archive given");
  if (operands.size() == 1) return UsageError("no mount point given");
  if (operands.size() > 2) return UsageError("unexpected argument '" + operands[2] + "'");
  request.archive = operands[0];
  request.mount_point = operands[1];
  return command;
}

}  // namespace qorun::qomount
