#include "format/entry_facts.h"

#include <utility>

namespace qorun {

Result<DosPath> CheckEntryName(std::string_view name, const DriveState& drive) {
  if (name.empty()) return Failure{Message::kBadFileNameOrNumber};
  if (name.find_first_of(":\\/") != std::string_view::npos) return Failure{Message::kBadFileName};
  return CheckName(name, drive);
}

Result<std::string> EntryFileName(std::string_view name) {
  // Any directory will do: a name that stays in it is fine in every one.
  const DriveState drive{'C', {"DIR"}};
  auto path = CheckEntryName(name, drive);
  if (!path) return path.failure();
  // "." and ".." name a directory, which no file can be written over.
  if (path->parts.size() != drive.current_directory.size() + 1) {
    return Failure{Message::kPathFileAccessError};
  }
  return std::move(path->parts.back());
}

EntryFacts FactsOf(int index, DirectoryEntry entry, std::int64_t file_length) {
  EntryFacts facts{.index = index, .entry = std::move(entry)};
  if (auto name = EntryFileName(facts.entry.name)) {
    facts.file_name = std::move(*name);
    facts.stop = StoredDataStop(facts.entry.offset, facts.entry.size);
  } else {
    facts.stop = name.failure().message;
  }
  facts.data = ExtentOf(facts.entry.offset, facts.entry.size, file_length);
  facts.cut = layout::EntryOffset(index) + layout::kEntrySize > file_length;
  return facts;
}

}  // namespace qorun
