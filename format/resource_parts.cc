#include "format/resource_parts.h"

#include <algorithm>
#include <utility>

namespace qorun {

StoredRun StoredRunOf(const RawEntry& fields, std::int64_t length) {
  const std::int64_t offset = fields.offset;
  const std::int64_t end = std::min(offset + fields.size, length);
  if (fields.size <= 0 || offset < 0 || offset >= end) return {};
  return {offset, end - offset};
}

Result<ResourceParts> ReadResourceParts(ResourceFile& resource) {
  InputFile& file = resource.file();
  ResourceParts parts{.length = file.Length()};
  auto header = resource.ReadRawHeader();
  if (!header) return header.failure();
  parts.header = *header;

  // Spans [start, end) of the file that the header, the directory and the
  // data runs cover.
  std::vector<std::pair<std::int64_t, std::int64_t>> covered;
  const int count = std::max<int>(parts.header.count, 0);
  covered.emplace_back(0, layout::EntryOffset(count));
  parts.entries.reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    auto fields = resource.ReadRawEntry(n);
    if (!fields) return fields.failure();
    EntryPart& entry = parts.entries.emplace_back(EntryPart{.fields = *fields});
    if (layout::EntryOffset(n) >= parts.length) continue;
    // Not ExtentOf: the run keeps the entry's bytes up to the end of the file
    // even past the read limit, which qorun never reaches, so that writing the
    // parts again gives back every byte.
    const StoredRun run = StoredRunOf(*fields, parts.length);
    entry.data = SourceBytes{&file, run.offset, run.size};
    if (run.size > 0) covered.emplace_back(run.offset, run.offset + run.size);
  }

  std::sort(covered.begin(), covered.end());
  std::int64_t position = 0;
  for (const auto& [start, end] : covered) {
    if (start > position && position < parts.length) {
      const std::int64_t size = std::min(start, parts.length) - position;
      parts.uncovered.push_back({position, {&file, position, size}});
    }
    position = std::max(position, end);
  }
  if (position < parts.length) {
    parts.uncovered.push_back({position, {&file, position, parts.length - position}});
  }
  return parts;
}

}  // namespace qorun
