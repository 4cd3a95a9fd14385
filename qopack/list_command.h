#pragma once

#include <ostream>
#include <string>

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack list ARCHIVE`
void AddListCommand(CLI::App& app, Action& action);

// Lists the entries of the resource file at `archive` (number, name as
// stored, offset, size), each followed by a warning where its data lie past
// the end of the file, up to the first entry that qorun stops on, with the
// reason, and a count of the entries that qorun never reaches. Returns 1 when
// qorun would stop on some entry whatever the target directory holds, else 0.
int ListArchive(const std::string& archive, std::ostream& out, std::ostream& errors);

}  // namespace qorun::qopack
