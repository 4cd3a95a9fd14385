#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorun/archive.hpp"

namespace qorun::library {

// What an archive holds, worked out in one pass over its directory.
struct Directory {
  std::vector<Entry> directory;      // every entry as stored
  std::vector<Entry> entries;        // what qorun leaves in an empty directory
  std::vector<std::size_t> by_name;  // positions in entries, sorted by name
  std::optional<Stop> stop;
};

// The name that qorun creates for an entry whose name field holds `stored`,
// or nothing when the name rules refuse it.
std::optional<std::string> CreatedName(std::string_view stored);

// Reads the directory of the archive that `source` holds, with the reader and
// the rules that qorun extracts by.
Expected<Directory> ReadDirectory(const ByteSource& source);

}  // namespace qorun::library
