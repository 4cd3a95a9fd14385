#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/resource_writer.h"

namespace qorun::testing {

struct StoredFile {
  std::string name;
  std::string data;
};

// `size` bytes of noise, the same for the same seed.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A resource file that stores `files` in order behind its directory. Names
// are taken as they stand, so a test can store names that qorun refuses.
inline std::string BuildArchive(const std::vector<StoredFile>& files) {
  std::string archive = EncodeHeader(static_cast<std::int16_t>(files.size()));
  std::string data;
  for (const StoredFile& file : files) {
    const auto offset = layout::EntryOffset(static_cast<int>(files.size())) + std::ssize(data);
    archive += EncodeEntry(file.name, static_cast<std::int32_t>(offset),
                           static_cast<std::int32_t>(file.data.size()));
    data += file.data;
  }
  return archive + data;
}

// One entry of a directory as it is to be stored, whatever it points at.
struct EntryToStore {
  std::string name;  // up to 12 bytes
  std::int32_t offset = 0;
  std::int32_t size = 0;
};

// A resource file of exactly `entries` (the count is their number) followed
// by `data`, at offset 3 + 22 * entries.size().
inline std::string BuildRawArchive(const std::vector<EntryToStore>& entries,
                                   const std::string& data = "") {
  std::string archive = EncodeHeader(static_cast<std::int16_t>(entries.size()));
  for (const EntryToStore& entry : entries)
    archive += EncodeEntry(entry.name, entry.offset, entry.size);
  return archive + data;
}

}  // namespace qorun::testing
