#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace qorun::qopack {

// The work that the command line asks for; gives the exit status. Each
// subcommand registers itself on the application with one call,
//   void Add<Name>Command(CLI::App& app, Action& action);
// and sets `action` when it is chosen; main runs it once the whole command
// line has been parsed, so that no work starts on a line with a usage error.
using Action = std::function<int()>;

// Registers `command` to set `action` to `work` when it is chosen.
void RunWhenChosen(CLI::App& command, Action& action, Action work);

}  // namespace qorun::qopack
