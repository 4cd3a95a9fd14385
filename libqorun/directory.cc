/*
 * Turns an archive's stored directory into tables that can be searched by name. ReadDirectory
 * makes one pass, fills `names` and `directory` in step and notes the first entry that has a stop.
 * KeepLastOfEachName then derives `entries` and `by_name` from what lies in front of that stop.
 * Named needs all of this done: it searches `by_name` and gets from there through an entry's index
 * to its name.
 */
#include "libqorun/directory.h"

#include <algorithm>

#include "format/entry_facts.h"
#include "format/resource_file.h"

namespace qorun::library {
namespace {

// Keeps of the entries in front of `end` the last of each folded name, in
// directory order, and their order by name.
void KeepLastOfEachName(Directory& result, std::size_t end) {
  const auto name = [&](std::size_t i) -> const std::string& { return result.names[i].created; };
  std::vector<std::size_t> order(end);
  for (std::size_t i = 0; i < end; ++i) order[i] = i;
  // Stability keeps equal names in directory order. For the names B, A, B the order becomes 1, 0,
  // 2: entry 0 is followed by its own name and dropped, so 1 and 2 are kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  // Of a run of one name, the last in directory order stands.
  std::vector<std::size_t> kept_by_name;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool replaced = i + 1 < order.size() && name(order[i + 1]) == name(order[i]);
    if (!replaced) kept_by_name.push_back(order[i]);
  }
  std::vector<std::size_t> kept = kept_by_name;
  std::sort(kept.begin(), kept.end());
  result.entries.reserve(kept.size());
  for (const std::size_t i : kept) result.entries.push_back(result.directory[i]);
  // Directory indices to positions in entries.
  result.by_name.reserve(kept_by_name.size());
  for (const std::size_t i : kept_by_name) {
    // `kept` is sorted and holds each `i`, so the search hits it exactly. With 5, 2 by name and 2,
    // 5 in `kept`, `by_name` becomes 1, 0.
    result.by_name.push_back(
        static_cast<std::size_t>(std::lower_bound(kept.begin(), kept.end(), i) - kept.begin()));
  }
}

}  // namespace

const qorun_entry* Directory::Named(std::string_view created) const {
  const auto name = [&](std::size_t position) -> const std::string& {
    return names[entries[position].index].created;
  };
  const auto found = std::lower_bound(
      by_name.begin(), by_name.end(), created,
      [&](std::size_t position, std::string_view key) { return name(position) < key; });
  // The search gives the first name not below the key, which may be another name or the end.
  if (found == by_name.end() || name(*found) != created) return nullptr;
  return &entries[*found];
}

std::optional<std::string> CreatedName(std::string_view stored) {
  auto name = EntryFileName(stored);
  if (!name) return std::nullopt;
  return std::move(*name);
}

Expected<Directory> ReadDirectory(const Source& source) {
  SourceInput input(source);
  ResourceFile resource(input);
  auto failed = [&] { return *input.error(); };

  const auto count = resource.ReadEntryCount();
  if (!count) return failed();

  Directory result;
  // A negative count becomes 0, and the loop below does not run either: the directory is empty.
  const auto total = static_cast<std::size_t>(std::max<int>(*count, 0));
  result.names.reserve(total);  // never moved again: the views point into them
  result.directory.reserve(total);
  for (int n = 0; n < *count; ++n) {
    auto stored = resource.ReadDirectoryEntry(n);
    if (!stored) return failed();
    auto facts = FactsOf(n, std::move(*stored), input.Length());
    // The first stop is the one kept, yet the pass goes on, so `directory` also holds the entries
    // behind it.
    if (!result.stop && facts.stop) {
      result.stop =
          Directory::Stop{static_cast<std::size_t>(n), std::string(MessageText(*facts.stop))};
    }
    const Directory::Names& names = result.names.emplace_back(
        Directory::Names{std::move(facts.entry.name), std::move(facts.file_name).value_or("")});
    result.directory.push_back(qorun_entry{
        .index = static_cast<std::size_t>(n),
        .stored_name = names.stored.c_str(),
        .name = names.created.c_str(),
        .offset = facts.entry.offset,
        .size = facts.entry.size,
        .length = static_cast<std::uint64_t>(facts.data.length),
        .stored_length = static_cast<std::uint64_t>(facts.data.stored),
    });
  }
  // With a stop at index 3, entries 0 to 2 are candidates. One of them stays even when its name
  // comes again from the stop on.
  KeepLastOfEachName(result, result.stop ? result.stop->index : result.directory.size());
  return result;
}

}  // namespace qorun::library
