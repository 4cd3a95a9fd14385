#pragma once

#include <cstdint>
#include <vector>

#include "format/failure.h"
#include "format/files.h"

namespace qorun {

// A run of bytes placed in a file being laid out: `size` bytes of `source`
// from `source_offset` on, or zeros when there is no source.
struct PlacedRun {
  std::int64_t position = 0;
  std::int64_t size = 0;
  InputFile* source = nullptr;
  std::int64_t source_offset = 0;
};

// A file described byte for byte: its length and the runs placed in it. Where
// runs overlap, the bytes of the one placed later are written; bytes that no
// run covers are 0x00; whatever lies outside 0 to length - 1 is left out.
struct ResourceLayout {
  std::int64_t length = 0;
  std::vector<PlacedRun> runs;
};

// Writes the file that `layout` describes to `out`, from its first byte to its
// last. A source that ends early gives zeros. On a failure `out` keeps every
// byte in front of the one that failed.
Status WriteLayout(const ResourceLayout& layout, OutputFile& out);

}  // namespace qorun
