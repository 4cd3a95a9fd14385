#pragma once

#include "format/entry_facts.h"
#include "format/failure.h"
#include "format/name_rules.h"
#include "format/resource_file.h"
#include "run/console.h"
#include "run/file_services.h"

namespace qorun {

// Writes stored files out of one open resource file into the current
// directory, one entry at a time.
class EntryExtraction {
 public:
  EntryExtraction(ResourceFile& resource, const DosPath& resource_path, FileServices& files,
                  Console& console)
      : resource_(resource), resource_path_(resource_path), files_(files), console_(console) {}

  // Writes the entry's stored file, closes it and prints its " written" line.
  // On a failure the output file has been closed and keeps every byte written
  // before it; nothing is printed.
  Status Extract(const DirectoryEntry& entry);

 private:
  ResourceFile& resource_;
  const DosPath& resource_path_;
  FileServices& files_;
  Console& console_;
};

}  // namespace qorun
