#pragma once

#include <map>
#include <string>

namespace qorun::testing {

// What qorun leaves in its empty working directory when it extracts
// `archive`, a resource file that lies elsewhere on the in-memory drive.
struct MemoryExtraction {
  std::map<std::string, std::string> files;  // name as created -> bytes
  bool failure_report = false;
};

MemoryExtraction ExtractInMemory(const std::string& archive);

}  // namespace qorun::testing
