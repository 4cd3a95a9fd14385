/*
 * Joins the subcommands to one shared action: AddCommands registers them on the application, and
 * the callback that RunWhenChosen sets stores the chosen one's work there for a later run.
 */
#include "qopack/commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace qorun::qopack {

void RunWhenChosen(CLI::App& command, Action& action, Action work) {
  // Holds `action` by reference, so it must outlive the parsing of the command line.
  command.callback([&action, work = std::move(work)] { action = work; });
}

CLI::Validator OneOf(std::vector<std::string> names) {
  return CLI::Validator(
      [names](std::string& value) -> std::string {
        // An empty result is how a CLI11 validator accepts a value; the match is exact, case
        // included.
        if (std::find(names.begin(), names.end(), value) != names.end()) return {};
        std::string all;
        for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
        return "'" + value + "' is not one of " + all;
      },
      "");
}

void AddCommands(CLI::App& app, Action& action) {
  AddCheckCommand(app, action);
  AddCreateCommand(app, action);
  AddExtractCommand(app, action);
  AddListCommand(app, action);
  AddAddCommand(app, action);
  AddReplaceCommand(app, action);
  AddRemoveCommand(app, action);
  AddRenameCommand(app, action);
  AddUnpackCommand(app, action);
  AddPackCommand(app, action);
}

}  // namespace qorun::qopack
