#include "format/resource_rebuild.h"

#include <algorithm>
#include <limits>

#include "format/resource_writer.h"

namespace qorun {
namespace {

static_assert(kMaxEntries == std::numeric_limits<std::int16_t>::max());

enum class Move { kStays, kLaidOutAnew, kMoved };

// Whether the bytes of `data` from its start on, 0x00 past its end, equal
// `expected`. Gives nothing when reading fails.
std::optional<bool> HoldsBytes(const std::optional<SourceBytes>& data, std::string_view expected,
                               std::string& buffer, Failure& failure) {
  buffer.assign(expected.size(), '\0');
  if (data && data->size > 0) {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(data->size, static_cast<std::int64_t>(expected.size())));
    auto read = ReadFully(*data->file, data->offset,
                          std::as_writable_bytes(std::span(buffer)).first(count));
    if (!read) {
      failure = read.failure();
      return std::nullopt;
    }
  }
  return buffer == expected;
}

std::string EncodeDirectory(const RawHeader& header, const std::vector<RawEntry>& entries) {
  std::string bytes = EncodeRawHeader(header);
  bytes.reserve(static_cast<std::size_t>(layout::EntryOffset(static_cast<int>(entries.size()))));
  for (const RawEntry& entry : entries) bytes += EncodeRawEntry(entry);
  return bytes;
}

// `parts` with everything behind the old end of the directory moved up by
// as much as the directory grows, or nothing when nothing need move or when
// moving would change what qorun extracts. Runs that start under the old
// directory and pass its end are marked in `moved`: their tails move away.
std::optional<ResourceParts> MadeRoom(const ResourceParts& parts, std::vector<bool>& moved) {
  const int old_count = std::max<int>(parts.header.count, 0);
  const std::int64_t old_end = layout::EntryOffset(old_count);
  const std::int64_t growth =
      layout::EntryOffset(static_cast<int>(std::min(std::ssize(parts.entries), kMaxEntries))) -
      old_end;
  if (growth <= 0 || parts.length <= old_end) return std::nullopt;
  ResourceParts made = parts;
  moved.assign(parts.entries.size(), false);
  for (std::size_t i = 0; i < made.entries.size(); ++i) {
    EntryPart& entry = made.entries[i];
    // A negative offset stops qorun wherever the run would be: it stays.
    if (entry.changed || entry.fields.offset < 0) continue;
    const std::int64_t offset = entry.fields.offset;
    const std::int64_t end = offset + std::max(entry.fields.size, 0);
    if (offset < old_end) {
      moved[i] = entry.fields.size > 0 && end > old_end;
      continue;
    }
    if (end + growth > layout::kReadLimit) return std::nullopt;
    entry.fields.offset = static_cast<std::int32_t>(offset + growth);
  }
  for (UncoveredRun& run : made.uncovered) {
    if (run.position >= old_end) run.position += growth;
  }
  made.length += growth;
  return made;
}

// Rebuild, with the entries marked in `moved_anyway` moved behind and their
// old places given up.
RebuiltResource LayOut(const ResourceParts& parts, Placement placement,
                       const std::vector<bool>& moved_anyway) {
  RebuiltResource result;
  const auto count = std::ssize(parts.entries);
  if (count > kMaxEntries) {
    result.refusal = {.reason = RebuildRefusal::Reason::kTooManyEntries, .count = count};
    return result;
  }
  const bool compact = placement == Placement::kCompact;
  result.header = {
      .count = count == 0 && parts.header.count <= 0 ? parts.header.count
                                                     : static_cast<std::int16_t>(count),
      .reserved = parts.header.reserved,
  };
  const std::int64_t directory_end = layout::EntryOffset(static_cast<int>(count));
  const std::int64_t old_length = compact ? 0 : parts.length;

  // New data go behind the file, the directory and every data run that
  // stays, the zeros of runs past the end of the file included: what qorun
  // extracts from those must not change.
  std::vector<Move> moves(parts.entries.size(), Move::kStays);
  std::int64_t behind = std::max(old_length, directory_end);
  for (std::size_t i = 0; i < parts.entries.size(); ++i) {
    const EntryPart& entry = parts.entries[i];
    if (compact || entry.changed) {
      moves[i] = Move::kLaidOutAnew;
      continue;
    }
    if (i < moved_anyway.size() && moved_anyway[i]) moves[i] = Move::kMoved;
    if (entry.fields.size > 0 && entry.fields.offset >= 0) {
      behind = std::max(behind, std::int64_t{entry.fields.offset} + entry.fields.size);
    }
  }

  // The new directory may lie over data runs that stay: those whose bytes it
  // changes are moved, which changes the directory again, until none is left.
  std::string directory;
  std::int64_t end = behind;
  std::string buffer;
  while (true) {
    result.entries.clear();
    end = behind;
    for (std::size_t i = 0; i < parts.entries.size(); ++i) {
      const EntryPart& entry = parts.entries[i];
      RawEntry& fields = result.entries.emplace_back(entry.fields);
      if (moves[i] == Move::kStays) continue;
      const std::int64_t stored = entry.data ? entry.data->size : 0;
      const std::int64_t size =
          moves[i] == Move::kMoved ? std::max<std::int64_t>(fields.size, stored) : stored;
      if (end + size > layout::kReadLimit) {
        result.refusal = {.reason = RebuildRefusal::Reason::kOverflow, .entry = i};
        return result;
      }
      fields.offset = static_cast<std::int32_t>(end);
      if (moves[i] == Move::kLaidOutAnew) fields.size = static_cast<std::int32_t>(size);
      end += size;
    }
    directory = EncodeDirectory(result.header, result.entries);

    bool moved = false;
    for (std::size_t i = 0; i < parts.entries.size(); ++i) {
      const RawEntry& fields = parts.entries[i].fields;
      if (moves[i] != Move::kStays || fields.size <= 0 || fields.offset < 0 ||
          fields.offset >= directory_end) {
        continue;
      }
      const std::int64_t overlap =
          std::min<std::int64_t>(std::int64_t{fields.offset} + fields.size, directory_end) -
          fields.offset;
      Failure failure{};
      const auto same =
          HoldsBytes(parts.entries[i].data,
                     std::string_view(directory).substr(static_cast<std::size_t>(fields.offset),
                                                        static_cast<std::size_t>(overlap)),
                     buffer, failure);
      if (!same) {
        result.refusal = {
            .reason = RebuildRefusal::Reason::kUnreadable, .entry = i, .failure = failure};
        return result;
      }
      if (!*same) {
        moves[i] = Move::kMoved;
        moved = true;
      }
    }
    if (!moved) break;
  }

  // The layers, the later over the earlier: what no entry covers, the data
  // runs that stay in place, the directory, then what goes behind.
  std::vector<PlacedRun>& runs = result.layout.runs;
  if (!compact) {
    for (const UncoveredRun& run : parts.uncovered) {
      runs.push_back({run.position, run.bytes.size, run.bytes.file, run.bytes.offset});
    }
    for (std::size_t i = 0; i < parts.entries.size(); ++i) {
      const EntryPart& entry = parts.entries[i];
      const bool given_up = i < moved_anyway.size() && moved_anyway[i];
      if (moves[i] == Move::kLaidOutAnew || given_up || !entry.data || entry.data->size <= 0) {
        continue;
      }
      runs.push_back({entry.fields.offset, entry.data->size, entry.data->file, entry.data->offset});
    }
  }
  result.directory = std::make_unique<MemoryInputFile>(std::move(directory));
  runs.push_back({0, result.directory->Length(), result.directory.get(), 0});
  for (std::size_t i = 0; i < parts.entries.size(); ++i) {
    const EntryPart& entry = parts.entries[i];
    if (moves[i] == Move::kStays) continue;
    if (entry.data && entry.data->size > 0) {
      runs.push_back(
          {result.entries[i].offset, entry.data->size, entry.data->file, entry.data->offset});
    }
  }

  // The file keeps its length unless more was laid out, or the directory
  // now holds more than the zeros that a cut directory reads as.
  std::int64_t length = std::max(old_length, end > behind ? end : 0);
  if (compact) length = std::max(length, directory_end);
  const std::string& written = result.directory->bytes();
  const auto cut = static_cast<std::size_t>(std::min(old_length, std::ssize(written)));
  if (written.find_first_not_of('\0', cut) != std::string::npos) {
    length = std::max(length, directory_end);
  }
  result.layout.length = length;
  return result;
}

}  // namespace

ResourceParts NewResourceParts(std::span<const NewFile> files) {
  ResourceParts parts;
  parts.entries.reserve(files.size());
  for (const NewFile& file : files) {
    parts.entries.push_back({.fields = EntryFields(file.name), .data = file.data, .changed = true});
  }
  return parts;
}

RebuiltResource Rebuild(const ResourceParts& parts, Placement placement) {
  if (placement == Placement::kMakeRoom) {
    std::vector<bool> moved;
    if (const auto made = MadeRoom(parts, moved)) {
      return LayOut(*made, Placement::kKeepInPlace, moved);
    }
    placement = Placement::kKeepInPlace;
  }
  return LayOut(parts, placement, {});
}

}  // namespace qorun
