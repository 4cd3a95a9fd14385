#pragma once

#include <ostream>
#include <string>

#include "format/resource_parts.h"
#include "format/resource_rebuild.h"

namespace qorun::qopack {

// Writes the archive that `parts` make, laid out by `placement`, to
// `archive`: beside it under a temporary name first, then renamed over it
// and synced, so that an interrupted or failed write leaves an existing
// archive as it was. Gives the exit status; what went wrong goes to `errors`.
int WriteRebuiltArchive(const ResourceParts& parts, Placement placement, const std::string& archive,
                        std::ostream& errors);

}  // namespace qorun::qopack
