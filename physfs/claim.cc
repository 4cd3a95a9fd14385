#include "physfs/claim.h"

#include <algorithm>

#include "extractor/resource_file.h"

namespace qorun::physfs {

bool PlainlyAResourceFile(const Archive& archive) {
  const std::size_t entries = archive.directory().size();
  // At most 32767 entries: a count is 16 bits.
  const auto directory_end =
      static_cast<std::uint64_t>(layout::EntryOffset(static_cast<int>(entries)));
  return entries > 0 && directory_end <= archive.file_size() && archive.stop() == nullptr &&
         std::all_of(archive.entries().begin(), archive.entries().end(),
                     [](const Entry& entry) { return entry.stored_length == entry.length; });
}

}  // namespace qorun::physfs
