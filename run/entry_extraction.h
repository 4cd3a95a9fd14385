#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/failure.h"
#include "format/name_rules.h"
#include "format/resource_file.h"
#include "run/console.h"
#include "run/file_services.h"

namespace qorun {

// Checks an entry's name: the name rules, and no drive or directory part,
// since stored files are written into the current directory and nowhere else.
Result<DosPath> CheckEntryName(std::string_view name, const DriveState& drive);

// The name of the file that an entry named `name` creates in the current
// directory, in its folded form, whatever that directory is; the failure that
// stops extraction at the entry when it can create none.
Result<std::string> EntryFileName(std::string_view name);

// What extraction makes of an entry whatever the current directory holds.
struct EntryOutcome {
  // The file that the entry creates (EntryFileName); none when it creates none.
  std::optional<std::string> file_name{};
  // The failure that stops extraction at the entry, if any.
  std::optional<Message> stop{};
};
EntryOutcome CertainOutcome(const DirectoryEntry& entry);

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
