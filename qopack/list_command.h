#pragma once

#include <ostream>
#include <string>

namespace qorun::qopack {

// Lists the entries of the resource file at `archive` (number, name as
// stored, offset, size), each followed by a warning where qorun would stop on
// it or where its data lie past the end of the file. Returns 1 when qorun
// would stop on some entry whatever the target directory holds, else 0.
int ListArchive(const std::string& archive, std::ostream& out, std::ostream& errors);

}  // namespace qorun::qopack
