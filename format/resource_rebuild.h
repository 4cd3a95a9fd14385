#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/memory_input_file.h"
#include "format/resource_file.h"
#include "format/resource_layout.h"
#include "format/resource_parts.h"

namespace qorun {

enum class Placement {
  // Every byte that stays the same stays where it is: the header and the
  // directory are written anew in place, and data go behind everything else
  // only where they are new or where the new directory takes their place.
  kKeepInPlace,
  // As kKeepInPlace, but a directory that grows makes room for itself: every
  // byte behind its old end moves up by as much as it grew, with the offsets
  // of the data runs there, so that no data need go behind. Where that would
  // change what qorun extracts (a run that would reach the read limit), the
  // bytes stay in place instead.
  kMakeRoom,
  // Every entry's data is laid out anew, one after another in entry order
  // behind the directory; what no entry covers is left out.
  kCompact,
};

// The most entries that a resource file holds: its count is a signed 16-bit number.
inline constexpr std::int64_t kMaxEntries = 32767;

// Why parts make no resource file that qorun reads in full.
struct RebuildRefusal {
  enum class Reason {
    kTooManyEntries,  // `count` entries, more than kMaxEntries
    kOverflow,        // the data of entry `entry` would reach kReadLimit
    kUnreadable,      // the data of entry `entry` could not be read: `failure`
  };
  Reason reason = Reason::kTooManyEntries;
  std::int64_t count = 0;
  std::size_t entry = 0;
  Failure failure{};
  friend bool operator==(const RebuildRefusal&, const RebuildRefusal&) = default;
};

// A resource file to be written from parts.
struct RebuiltResource {
  // Why the parts make no resource file; nothing else is set then.
  std::optional<RebuildRefusal> refusal;
  RawHeader header;
  std::vector<RawEntry> entries;               // the directory as it is written
  std::unique_ptr<MemoryInputFile> directory;  // its bytes, a source of `layout`
  ResourceLayout layout;
};

// One file that a new resource file stores, under `name` as it is to be stored.
struct NewFile {
  std::string name;
  SourceBytes data;
};

// The parts of a new resource file that stores `files` in order; Rebuild with
// kCompact lays them out one after another behind the directory.
ResourceParts NewResourceParts(std::span<const NewFile> files);

// Lays out the resource file that `parts` make. The header keeps its byte and
// its count, unless entries were added or removed: then the count is theirs.
// Each entry keeps its fields, except where its data are laid out anew: a
// changed entry is given its data's length as size; an unchanged one that is
// moved keeps its size and is padded with zeros up to it, so that qorun
// extracts from it what it did. Where only changed entries held bytes, zeros
// are left. Refused: more than kMaxEntries entries, data laid out at or past
// kReadLimit. Reads the sources only where data runs lie under the directory.
RebuiltResource Rebuild(const ResourceParts& parts, Placement placement);

}  // namespace qorun
