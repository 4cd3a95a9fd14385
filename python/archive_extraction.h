// Archive.extract and extractall: entries written into a directory with the
// safety of qopack extract, by the same host code.
#pragma once

#include <span>
#include <string>

#include "qorun/archive.hpp"

namespace qorun::python {

// Writes each of `entries` into the existing directory `directory` under its
// created name, as qorun writes it (with the zero fill), never outside the
// directory, never through a symbolic link and never over the archive itself;
// a file already there is replaced whole, once the new one is complete.
// Stops at the first failure and raises its error; the files written before
// it stay.
void ExtractEntries(const Archive& archive, std::span<const Entry> entries,
                    const std::string& directory);

}  // namespace qorun::python
