#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libqorun/source.h"
#include "qorun/archive.h"

namespace qorun::library {

// What an archive holds, worked out in one pass over its directory, as the C
// API gives it: the entries' strings are held here, and the views point into
// them.
struct Directory {
  struct Names {
    std::string stored;
    std::string created;  // empty where the name rules refuse `stored`
  };
  struct Stop {
    std::size_t index = 0;
    std::string message;
  };

  std::vector<Names> names;            // of each directory entry
  std::vector<qorun_entry> directory;  // every entry as stored
  std::vector<qorun_entry> entries;    // what qorun leaves in an empty directory
  std::vector<std::size_t> by_name;    // positions in entries, sorted by name
  std::optional<Stop> stop;

  // The entry of entries whose created name is `created`, or null.
  const qorun_entry* Named(std::string_view created) const;
};

// The name that qorun creates for an entry whose name field holds `stored`,
// or nothing when the name rules refuse it.
std::optional<std::string> CreatedName(std::string_view stored);

// Reads the directory of the archive that `source` holds, with the reader and
// the rules that qorun extracts by. No byte from the source's size on is read.
Expected<Directory> ReadDirectory(const Source& source);

}  // namespace qorun::library
