#pragma once

#include <string>
#include <vector>

#include "extractor/resource_writer.h"

namespace qorun::testing {

struct StoredFile {
  std::string name;
  std::string data;
};

// A resource file that stores `files` in order behind its directory. Names
// are taken as they stand, so a test can store names that qorun refuses.
inline std::string BuildArchive(const std::vector<StoredFile>& files) {
  std::vector<PackedFile> directory;
  std::string data;
  for (const StoredFile& file : files) {
    directory.push_back({file.name, std::ssize(file.data)});
    data += file.data;
  }
  return EncodeDirectory(directory) + data;
}

}  // namespace qorun::testing
