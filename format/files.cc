/*
 * Repeats short reads until the buffer is full; a zero-byte read ends the loop early, and a
 * failure drops the count.
 */
#include "format/files.h"

namespace qorun {

Result<std::size_t> ReadFully(InputFile& file, std::int64_t offset, std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto read = file.ReadAt(offset + static_cast<std::int64_t>(filled), out.subspan(filled));
    if (!read) return read.failure();
    if (*read == 0) break;
    filled += *read;
  }
  return filled;
}

}  // namespace qorun
