#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack create ARCHIVE FILE...`
void AddCreateCommand(CLI::App& app, Action& action);

// Stores `inputs` in a new resource file at `archive`, each under the DOS
// form of its file name, in the order given. The archive appears only when
// complete; on a failure an existing one stays as it was. Returns the exit
// status; what went wrong goes to `errors`.
int CreateArchive(const std::string& archive, const std::vector<std::string>& inputs,
                  std::ostream& errors);

}  // namespace qorun::qopack
