#pragma once

#include <ostream>
#include <string>

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack unpack ARCHIVE DIR`
void AddUnpackCommand(CLI::App& app, Action& action);

// Writes the bytes of every entry of `archive` that lies in the file to a
// file of its own in `directory` (made when missing, else empty): under the
// name qorun creates for it, or `entry-N` (N of five digits) where qorun
// refuses the name, where the name holds other than printable ASCII, or
// where an earlier entry has it. The bytes that no entry
// covers go to `uncovered.bin`, and `manifest.json` records all that `pack`
// needs to write the archive again byte for byte. Gives the exit status.
int UnpackArchive(const std::string& archive, const std::string& directory, std::ostream& errors);

}  // namespace qorun::qopack
