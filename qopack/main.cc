// qopack: checks, lists, extracts and builds the resource files that qorun
// extracts.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "host/process.h"
#include "qopack/add_command.h"
#include "qopack/check_command.h"
#include "qopack/command.h"
#include "qopack/create_command.h"
#include "qopack/extract_command.h"
#include "qopack/list_command.h"
#include "qopack/pack_command.h"
#include "qopack/remove_command.h"
#include "qopack/rename_command.h"
#include "qopack/replace_command.h"
#include "qopack/unpack_command.h"

namespace {

constexpr int kUsageError = 2;

// "qopack" and the chosen subcommands, as the user typed them.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* command = &app;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) return path;
    command = chosen.front();
    path += ' ' + command->get_name();
  }
}

std::string UsageMessage(const CLI::App* app, const CLI::Error& error) {
  std::string what = error.what();
  // A word where the subcommand belongs is no subcommand that qopack knows.
  if (app->get_subcommands().empty() && !app->remaining().empty()) {
    const std::string word = app->remaining().front();
    what = (word.starts_with('-') ? "unknown option '" : "unknown command '") + word + "'";
  }
  return "qopack: " + what + "\nTry '" + CommandPath(*app) + " --help' for more information.\n";
}

int Main(int argc, char** argv) {
  CLI::App app("Checks, lists, extracts and builds the resource files that qorun extracts.",
               "qopack");
  app.set_version_flag("--version", "qopack " QORUN_VERSION, "Show the version and exit");
  app.require_subcommand(1);
  app.failure_message(UsageMessage);
  app.footer(
      "Exit status: 0 on success, 1 on an error or when qorun would not extract the archive "
      "in full, 2 on a usage error.");

  qorun::qopack::Action action;
  qorun::qopack::AddCheckCommand(app, action);
  qorun::qopack::AddCreateCommand(app, action);
  qorun::qopack::AddExtractCommand(app, action);
  qorun::qopack::AddListCommand(app, action);
  qorun::qopack::AddAddCommand(app, action);
  qorun::qopack::AddReplaceCommand(app, action);
  qorun::qopack::AddRemoveCommand(app, action);
  qorun::qopack::AddRenameCommand(app, action);
  qorun::qopack::AddUnpackCommand(app, action);
  qorun::qopack::AddPackCommand(app, action);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kUsageError;
  }
  const int status = action();
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qorun::host::OpenStandardDescriptors();
  qorun::host::IgnoreFileSizeSignal();
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "qopack: " << error.what() << '\n';
    return 1;
  }
}
