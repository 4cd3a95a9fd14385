#include "libqorun/directory.h"

#include <algorithm>
#include <limits>

#include "format/entry_facts.h"
#include "format/resource_file.h"

namespace qorun::library {
namespace {

// The seam to the extractor's reader: a ByteSource as an InputFile. A failed
// read reaches the reader as a failure of its own kind and is kept here, so
// that the caller can give the host's error instead.
class SourceInput final : public InputFile {
 public:
  explicit SourceInput(const ByteSource& source) : source_(source) {}

  std::int64_t Length() const override {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(source_.size(), std::numeric_limits<std::int64_t>::max()));
  }

  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    auto read = source_.ReadAt(static_cast<std::uint64_t>(offset), out);
    if (read) return *read;
    error_ = read.error();
    return Failure{Message::kDeviceIoError};
  }

  Status Close() override { return {}; }

  const std::optional<Error>& error() const { return error_; }

 private:
  const ByteSource& source_;
  std::optional<Error> error_;
};

// The library's view of an entry's facts.
Entry Describe(EntryFacts facts) {
  Entry entry;
  entry.index = static_cast<std::size_t>(facts.index);
  entry.offset = facts.entry.offset;
  entry.size = facts.entry.size;
  entry.length = static_cast<std::uint64_t>(facts.data.length);
  entry.stored_length = static_cast<std::uint64_t>(facts.data.stored);
  entry.name = std::move(facts.file_name).value_or("");
  entry.stored_name = std::move(facts.entry.name);
  return entry;
}

// Keeps of the entries in front of `end` the last of each folded name, in
// directory order, and their order by name.
void KeepLastOfEachName(Directory& result, std::size_t end) {
  const std::vector<Entry>& directory = result.directory;
  std::vector<std::size_t> order(end);
  for (std::size_t i = 0; i < end; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return directory[a].name < directory[b].name;
  });
  // Of a run of one name, the last in directory order stands.
  std::vector<std::size_t> kept_by_name;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool replaced =
        i + 1 < order.size() && directory[order[i + 1]].name == directory[order[i]].name;
    if (!replaced) kept_by_name.push_back(order[i]);
  }
  std::vector<std::size_t> kept = kept_by_name;
  std::sort(kept.begin(), kept.end());
  result.entries.reserve(kept.size());
  for (const std::size_t i : kept) result.entries.push_back(directory[i]);
  // Directory indices to positions in entries.
  result.by_name.reserve(kept_by_name.size());
  for (const std::size_t i : kept_by_name) {
    result.by_name.push_back(
        static_cast<std::size_t>(std::lower_bound(kept.begin(), kept.end(), i) - kept.begin()));
  }
}

}  // namespace

std::optional<std::string> CreatedName(std::string_view stored) {
  auto name = EntryFileName(stored);
  if (!name) return std::nullopt;
  return std::move(*name);
}

Expected<Directory> ReadDirectory(const ByteSource& source) {
  SourceInput input(source);
  ResourceFile resource(input);
  auto failed = [&] { return *input.error(); };

  const auto count = resource.ReadEntryCount();
  if (!count) return failed();

  Directory result;
  result.directory.reserve(static_cast<std::size_t>(std::max<int>(*count, 0)));
  for (int n = 0; n < *count; ++n) {
    auto stored = resource.ReadDirectoryEntry(n);
    if (!stored) return failed();
    auto facts = FactsOf(n, std::move(*stored), input.Length());
    if (!result.stop && facts.stop) {
      result.stop = Stop{static_cast<std::size_t>(n), std::string(MessageText(*facts.stop))};
    }
    result.directory.push_back(Describe(std::move(facts)));
  }
  KeepLastOfEachName(result, result.stop ? result.stop->index : result.directory.size());
  return result;
}

}  // namespace qorun::library
