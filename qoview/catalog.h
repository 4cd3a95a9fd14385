#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qorun/archive.hpp"
#include "qoview/verdict.h"

namespace qorun::qoview {

// One archive given on the command line, open for the life of the server and
// read with positional reads on demand.
struct ServedArchive {
  std::string path;  // as given
  std::string name;  // its file name, for the list and the zip's name
  Archive archive;
  // The check's verdict and the table of every directory entry, made once:
  // {"name", "file_size", "check", "entries": [[index, created name, stored
  // name (LosslessName), offset, size, length, zero fill, state, detail]]}.
  // State is "written", "replaced" (detail: the index of the entry that
  // replaces it), "stop" (detail: qorun's message; no created name means the
  // name is refused) or "behind" qorun's stop.
  std::string summary;
};

// Opens each of `paths`; the first that fails gives its error.
Expected<std::vector<std::unique_ptr<ServedArchive>>> OpenArchives(
    const std::vector<std::string>& paths);

// The entry of the directory at `index`, or null.
const Entry* DirectoryEntry(const ServedArchive& served, std::size_t index);

}  // namespace qorun::qoview
