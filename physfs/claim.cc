/*
 * Answers false for an empty directory without consulting whether the archive is whole.
 */
#include "physfs/claim.h"

namespace qorun::physfs {

bool PlainlyAResourceFile(const Archive& archive) {
  return !archive.directory().empty() && archive.whole();
}

}  // namespace qorun::physfs
