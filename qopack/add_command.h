#pragma once

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack add ARCHIVE FILE... [--as NAME]`: stores each FILE in a new entry
// behind the others, under its DOS name or under NAME.
void AddAddCommand(CLI::App& app, Action& action);

}  // namespace qorun::qopack
