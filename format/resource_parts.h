#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format/failure.h"
#include "format/files.h"
#include "format/resource_file.h"

namespace qorun {

// `size` bytes of `file` from `offset` on.
struct SourceBytes {
  InputFile* file = nullptr;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// One directory entry of a resource file taken apart.
struct EntryPart {
  RawEntry fields{};
  // The bytes that the entry's data run holds in the file: from its offset to
  // its end or to the end of the file, whichever comes first; empty when there
  // are none (a size of zero or below, a negative offset, an offset at or past
  // the end). Nothing when the entry itself lies past the end of the file.
  std::optional<SourceBytes> data{};
  // New data: laid out anew, with the entry's offset and size set to where it
  // goes and how long it is.
  bool changed = false;
};

// Bytes of the file that neither the header, the directory nor any data run
// covers, at `position`.
struct UncoveredRun {
  std::int64_t position = 0;
  SourceBytes bytes;
};

// A resource file taken apart into what is needed to write it again byte for
// byte, and to edit it.
struct ResourceParts {
  std::int64_t length = 0;  // of the file taken apart
  RawHeader header{};
  std::vector<EntryPart> entries{};       // as many as a count above zero says, else none
  std::vector<UncoveredRun> uncovered{};  // in order of position
};

// Where the bytes of an entry's data run lie in a file of `length` bytes: from
// its offset to its end or to the end of the file, whichever comes first;
// none (at 0) for a size of zero or below, a negative offset, or an offset at
// or past the end.
struct StoredRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};
StoredRun StoredRunOf(const RawEntry& fields, std::int64_t length);

// Takes apart the resource file that `resource` reads; every SourceBytes
// refers to `resource.file()`.
Result<ResourceParts> ReadResourceParts(ResourceFile& resource);

}  // namespace qorun
