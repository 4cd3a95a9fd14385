#include "physfs/claim.h"

#include <algorithm>

namespace qorun::physfs {

bool PlainlyAResourceFile(const Archive& archive) {
  const std::uint64_t entries = archive.directory().size();
  // 3 header bytes, then 22 for each entry.
  const std::uint64_t directory_end = 3 + 22 * entries;
  return entries > 0 && directory_end <= archive.file_size() && archive.stop() == nullptr &&
         std::all_of(archive.entries().begin(), archive.entries().end(),
                     [](const Entry& entry) { return entry.stored_length == entry.length; });
}

}  // namespace qorun::physfs
