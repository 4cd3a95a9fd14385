/*
 * Turns a bounded read at an offset into a seek and a read of the PhysicsFS stream, and keeps the
 * stream's error code beside the library's own error.
 */
#include "physfs/io_source.h"

#include <algorithm>

namespace qorun::physfs {

Expected<std::size_t> IoSource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
  if (offset >= size_ || out.empty()) return std::size_t{0};
  // Stops at the known size: offset 90 of 100 with room for 32 asks for 10.
  const std::uint64_t wanted = std::min<std::uint64_t>(out.size(), size_ - offset);
  PHYSFS_sint64 read = -1;
  if (io_->seek(io_, offset) != 0) read = io_->read(io_, out.data(), wanted);
  if (read < 0) {
    last_error_ = PHYSFS_getLastErrorCode();
    if (last_error_ == PHYSFS_ERR_OK) last_error_ = PHYSFS_ERR_IO;
    return Error{ErrorCode::kIoError, PHYSFS_getErrorByCode(last_error_)};
  }
  return static_cast<std::size_t>(read);
}

}  // namespace qorun::physfs
