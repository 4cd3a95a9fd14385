#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/failure.h"
#include "format/name_rules.h"
#include "format/resource_file.h"

namespace qorun {

// Checks an entry's name: the name rules, and no drive or directory part,
// since stored files are written into the current directory and nowhere else.
Result<DosPath> CheckEntryName(std::string_view name, const DriveState& drive);

// The name of the file that an entry named `name` creates in the current
// directory, in its folded form, whatever that directory is; the failure that
// stops extraction at the entry when it can create none.
Result<std::string> EntryFileName(std::string_view name);

// Everything qorun makes of one directory entry, whatever the current
// directory holds. Every tool takes an entry's facts from here.
struct EntryFacts {
  int index = 0;
  DirectoryEntry entry{};  // the stored name, offset and size
  // The file that qorun creates for the entry; none when the name rules refuse
  // its name.
  std::optional<std::string> file_name{};
  // The failure at which qorun stops at this entry, if it does: the refused
  // name, or the data's negative offset or overflow.
  std::optional<Message> stop{};
  // The bytes that extracting the entry writes: from the file, then zeros
  // past its end.
  StoredExtent data{};
  // The entry's 22 bytes pass the end of the file and partly read as zeros.
  bool cut = false;

  std::int64_t zero_filled() const { return data.length - data.stored; }
};

// The facts of entry `index`, stored as `entry`, of a file `file_length` long.
EntryFacts FactsOf(int index, DirectoryEntry entry, std::int64_t file_length);

}  // namespace qorun
