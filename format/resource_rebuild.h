#pragma once

#include <memory>
#include <optional>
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

// A resource file to be written from parts.
struct RebuiltResource {
  // Why the parts make no resource file that qorun reads in full; nothing else
  // is set then.
  std::optional<std::string> problem;
  // Where the problem is that a source could not be read, how reading failed.
  std::optional<Failure> read_failure;
  RawHeader header;
  std::vector<RawEntry> entries;               // the directory as it is written
  std::unique_ptr<MemoryInputFile> directory;  // its bytes, a source of `layout`
  ResourceLayout layout;
};

// Lays out the resource file that `parts` make. The header keeps its byte and
// its count, unless entries were added or removed: then the count is theirs.
// Each entry keeps its fields, except where its data are laid out anew: a
// changed entry is given its data's length as size; an unchanged one that is
// moved keeps its size and is padded with zeros up to it, so that qorun
// extracts from it what it did. Where only changed entries held bytes, zeros
// are left. Refused: more than 32767 entries, data laid out at or past
// kReadLimit. Reads the sources only where data runs lie under the directory.
RebuiltResource Rebuild(const ResourceParts& parts, Placement placement);

}  // namespace qorun
