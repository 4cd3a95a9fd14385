#pragma once

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack replace ARCHIVE MEMBER FILE`: gives the one entry that MEMBER
// selects the bytes of FILE.
void AddReplaceCommand(CLI::App& app, Action& action);

}  // namespace qorun::qopack
