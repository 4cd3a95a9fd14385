#include "qopack/commands.h"

#include <CLI/CLI.hpp>

namespace qorun::qopack {

void RunWhenChosen(CLI::App& command, Action& action, Action work) {
  command.callback([&action, work = std::move(work)] { action = work; });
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
