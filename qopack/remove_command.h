#pragma once

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack remove ARCHIVE MEMBER...`: removes every entry that a MEMBER
// selects.
void AddRemoveCommand(CLI::App& app, Action& action);

}  // namespace qorun::qopack
