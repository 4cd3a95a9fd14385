#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace qorun::qopack {

// The work that the command line asks for; gives the exit status. Each
// subcommand registers itself on the application with one call below and
// sets `action` when it is chosen; main runs it once the whole command line
// has been parsed, so that no work starts on a line with a usage error.
using Action = std::function<int()>;

// Registers `command` to set `action` to `work` when it is chosen.
void RunWhenChosen(CLI::App& command, Action& action, Action work);

// Accepts an option's value when it is one of `names`; says so in qopack's
// words otherwise.
CLI::Validator OneOf(std::vector<std::string> names);

// Every subcommand, in the order that --help lists them.
void AddCommands(CLI::App& app, Action& action);

// `check [--json] ARCHIVE...`: whether qorun extracts each archive in full.
void AddCheckCommand(CLI::App& app, Action& action);
// `create ARCHIVE FILE...`: a new archive of the files under their DOS names.
void AddCreateCommand(CLI::App& app, Action& action);
// `extract ARCHIVE [-C DIR] [-k] [-O] [-v] [--case=...] [MEMBER...]`: the
// chosen entries, with the bytes that qorun writes.
void AddExtractCommand(CLI::App& app, Action& action);
// `list [--json] [--hash=KIND,...] ARCHIVE`: every entry, and where qorun stops.
void AddListCommand(CLI::App& app, Action& action);

// The edits of an archive in place (edit_commands.cc).
// `add ARCHIVE FILE... [--as NAME]`: each FILE in a new entry behind the others.
void AddAddCommand(CLI::App& app, Action& action);
// `replace ARCHIVE MEMBER FILE`: one entry given the bytes of FILE.
void AddReplaceCommand(CLI::App& app, Action& action);
// `remove ARCHIVE MEMBER...`: the chosen entries taken out.
void AddRemoveCommand(CLI::App& app, Action& action);
// `rename ARCHIVE MEMBER NEWNAME`: one entry given a new name.
void AddRenameCommand(CLI::App& app, Action& action);

// `unpack ARCHIVE DIR` and `pack DIR ARCHIVE [--compact]`: an archive to a
// directory of its entries' files and a manifest, and back byte for byte.
void AddUnpackCommand(CLI::App& app, Action& action);
void AddPackCommand(CLI::App& app, Action& action);

}  // namespace qorun::qopack
