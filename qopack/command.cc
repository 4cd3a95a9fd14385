/*
 * Connects a subcommand's parse callback to the shared action, so that parsing records the work
 * without running it.
 */
#include "qopack/command.h"

#include <CLI/CLI.hpp>

namespace qorun::qopack {

void RunWhenChosen(CLI::App& command, Action& action, Action work) {
  command.callback([&action, work = std::move(work)] { action = work; });
}

}  // namespace qorun::qopack
