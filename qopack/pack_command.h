#pragma once

#include <ostream>
#include <string>

#include "format/resource_rebuild.h"
#include "qopack/command.h"

namespace qorun::qopack {

// `qopack pack DIR ARCHIVE [--compact]`
void AddPackCommand(CLI::App& app, Action& action);

// Writes the archive that the manifest and files of `directory` (as unpack
// wrote them, perhaps changed since) describe to `archive`. An entry whose
// file still has the SHA-256 that the manifest records is unchanged; any
// other entry with a file is changed, and so is one whose file was taken
// away. Gives the exit status.
int PackArchive(const std::string& directory, const std::string& archive, Placement placement,
                std::ostream& errors);

}  // namespace qorun::qopack
