#pragma once

#include <fuse_lowlevel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qorun/archive.hpp"

namespace qorun::qomount {

// How the bytes of a range of a file reach the kernel: where they are stored,
// straight from the archive's descriptor at their position (libfuse splices
// them, so they never pass through this process); where the data lie behind
// the end of the archive, from a buffer of zeros; and for the one range of a
// file that holds both, read through the library into a scratch buffer.
class FileData {
 public:
  explicit FileData(const Archive& archive) : archive_(archive) {}

  // The buffer for [offset, offset + size) of `file`, cut at its length, or
  // kIoError where the archive no longer holds those bytes (it was cut
  // short while mounted), never fewer bytes. `scratch` is the calling
  // thread's own and may be resized.
  Expected<fuse_bufvec> Range(const Entry& file, std::uint64_t offset, std::size_t size,
                              std::vector<std::byte>& scratch) const;

 private:
  const Archive& archive_;
};

}  // namespace qorun::qomount
