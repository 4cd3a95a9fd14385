#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/failure.h"

namespace qorun {

// What the format reads from and writes to: the host supplies the real files,
// the tests files in memory. Failures carry the message their cause maps to
// and no place: the caller knows its call site.

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // The length of the file when it was opened.
  virtual std::int64_t Length() const = 0;

  // Reads up to `out.size()` bytes at `offset` (not negative) and gives how
  // many were read; fewer only where the file ends.
  virtual Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) = 0;

  virtual Status Close() = 0;
};

// Reads into `out` from `offset` on until `out` is full or the file ends, and
// gives how many bytes were read.
Result<std::size_t> ReadFully(InputFile& file, std::int64_t offset, std::span<std::byte> out);

// A file open for writing, written only at its end.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends `count` bytes of `source` from `offset` on; bytes that turn out to
  // lie past the source's end append as zeros. On a failure the file keeps
  // every byte appended before the failing one.
  virtual Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) = 0;

  // Appends `count` zero bytes, with the same guarantee on a failure.
  virtual Status AppendZeros(std::int64_t count) = 0;

  virtual Status Close() = 0;
};

}  // namespace qorun
