#pragma once

#include "qorun/archive.hpp"

namespace qorun::physfs {

// Whether `archive` is plainly a resource file, for a format without a
// signature that PhysicsFS offers every file it mounts: a positive entry
// count, the directory inside the file, every entry one that qorun extracts,
// and every entry's data inside the file.
bool PlainlyAResourceFile(const Archive& archive);

}  // namespace qorun::physfs
