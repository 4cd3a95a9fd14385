#pragma once

#include <physfs.h>

#include "qorun/archive.hpp"

namespace qorun::physfs {

// The bytes behind a PHYSFS_Io, for reading an archive's directory. It seeks
// the Io, so it serves one thread at a time: PhysicsFS holds its lock while
// it opens an archive.
class IoSource final : public ByteSource {
 public:
  // `io` stays the caller's; it must outlive the source.
  explicit IoSource(PHYSFS_Io* io, std::uint64_t size) : io_(io), size_(size) {}

  std::uint64_t size() const override { return size_; }
  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;

  // The PhysicsFS error of the last failed read, for the archiver to pass on.
  PHYSFS_ErrorCode last_error() const { return last_error_; }

 private:
  PHYSFS_Io* io_;
  std::uint64_t size_;
  mutable PHYSFS_ErrorCode last_error_ = PHYSFS_ERR_OK;
};

}  // namespace qorun::physfs
