#pragma once

#include <string>

#include "host/output_directory.h"
#include "libqorun/directory.h"
#include "libqorun/source.h"

namespace qorun::library {

// Where an extraction writes: a directory of the host, opened once (with
// OutputDirectory::Names::kAsQorun, to write over what qorun writes over), and how
// the names in it are shown in errors ("DIR/NAME", or "NAME" alone).
struct ExtractionTarget {
  host::OutputDirectory& directory;
  std::string shown_prefix;
  host::OutputDirectory::Existing existing;
};

// Writes `entry` of the archive (`source` and its `directory`), or every file
// when it is null, into `target`, as qorun writes it, through the host's one
// safe way of making files in a directory. Gives the first failure; an entry
// that qorun does not write is kRefused, a kept file kExists (for `entry`
// alone; every file passes over it).
Expected<std::size_t> Extract(const Source& source, const Directory& directory,
                              const qorun_entry* entry, ExtractionTarget target);

}  // namespace qorun::library
