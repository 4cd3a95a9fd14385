#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/memory_input_file.h"
#include "format/resource_file.h"

namespace qorun::testing {

// What qorun reads of each entry of `archive`: its fields, the bytes it finds
// and the zeros past the end of the file.
struct ReadBack {
  RawEntry fields;
  std::string data;
  std::int64_t zeros = 0;
  friend bool operator==(const ReadBack&, const ReadBack&) = default;
};
inline std::vector<ReadBack> ReadEntries(const std::string& archive) {
  MemoryInputFile file(archive);
  ResourceFile resource(file);
  std::vector<ReadBack> entries;
  for (int n = 0; n < *resource.ReadEntryCount(); ++n) {
    ReadBack& entry = entries.emplace_back(ReadBack{*resource.ReadRawEntry(n), "", 0});
    const std::int64_t offset = entry.fields.offset;
    const std::int64_t size = entry.fields.size;
    if (size <= 0 || offset < 0) continue;
    const std::int64_t stored = std::clamp<std::int64_t>(std::ssize(archive) - offset, 0, size);
    if (stored > 0) {
      entry.data =
          archive.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(stored));
    }
    entry.zeros = size - stored;
  }
  return entries;
}

// The bytes qorun writes for an entry, in a form that compares equal exactly
// when they are the same: the bytes up to the last one that is not 0x00, and
// how many there are in all (sizes up to 2^31 - 1 are never spelt out).
inline std::string Extracted(const ReadBack& entry) {
  const std::size_t end = entry.data.find_last_not_of('\0');
  return entry.data.substr(0, end == std::string::npos ? 0 : end + 1) + "/" +
         std::to_string(std::ssize(entry.data) + entry.zeros);
}

}  // namespace qorun::testing
