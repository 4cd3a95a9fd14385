// Archive.extract and extractall, through the library's safe extraction.
#pragma once

#include <span>
#include <string>

#include "qorun/archive.hpp"

namespace qorun::python {

// Writes the directory entries of `indices` into the existing directory
// `directory` with qorun_archive_extract, with the GIL released: as qorun
// writes them, never outside the directory, through a symbolic link or over
// the archive itself. Stops at the first failure and raises its error; the
// files written before it stay.
void ExtractEntries(const Archive& archive, std::span<const std::size_t> indices,
                    const std::string& directory);

}  // namespace qorun::python
