#pragma once

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack rename ARCHIVE MEMBER NEWNAME`: gives the one entry that MEMBER
// selects the DOS form of NEWNAME.
void AddRenameCommand(CLI::App& app, Action& action);

}  // namespace qorun::qopack
