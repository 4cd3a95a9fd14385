#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "format/resource_parts.h"
#include "format/resource_rebuild.h"
#include "qorun/error.hpp"

namespace qorun::qopack {

// How qopack writes archives: create, the edits and pack alike.

// The name under which a file named `name` is stored, as qorun's name rules
// fold it; an error about `subject` when qorun would refuse it.
Expected<std::string> NewEntryName(std::string_view name, std::string_view subject);

// A file read for its bytes, and the length it had then.
struct KeptLength {
  std::string path;
  std::int64_t length = 0;
};

// Writes the archive that `parts` make, laid out by `placement`, to
// `archive`: beside it under a temporary name first, then renamed over it
// and synced, so that an interrupted or failed write leaves an existing
// archive as it was. The archive is refused where a file of `kept` no longer
// has its length once it has been read. Gives the exit status; what went
// wrong goes to `errors`.
int WriteRebuiltArchive(const ResourceParts& parts, Placement placement, const std::string& archive,
                        std::ostream& errors, std::span<const KeptLength> kept = {});

}  // namespace qorun::qopack
