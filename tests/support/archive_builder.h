#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extractor/resource_file.h"
#include "extractor/resource_writer.h"

namespace qorun::testing {

struct StoredFile {
  std::string name;
  std::string data;
};

// A well-formed resource file: the directory, then the data of each file in
// order behind it.
inline std::string BuildArchive(const std::vector<StoredFile>& files) {
  const auto count = static_cast<std::int16_t>(files.size());
  std::string directory = EncodeHeader(count);
  std::string data;
  std::int64_t offset = layout::EntryOffset(count);
  for (const StoredFile& file : files) {
    directory += EncodeEntry(file.name, static_cast<std::int32_t>(offset),
                             static_cast<std::int32_t>(file.data.size()));
    data += file.data;
    offset += std::ssize(file.data);
  }
  return directory + data;
}

}  // namespace qorun::testing
