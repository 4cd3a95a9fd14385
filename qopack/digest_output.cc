/*
 * Turns appended ranges of a file, and runs of zeros, into updates of a set of digests. Both kinds
 * of append share one block buffer, so the fields that say what it holds must change together with
 * its bytes.
 */
#include "qopack/digest_output.h"

#include <algorithm>
#include <cstring>

namespace qorun::qopack {
namespace {

constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

}  // namespace

DigestOutput::DigestOutput(Digests& digests)
    : digests_(digests), block_(std::make_unique_for_overwrite<std::byte[]>(kBlockSize)) {}

Status DigestOutput::AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) {
  while (count > 0) {
    const bool held = !zeros_ && block_source_ == &source && offset >= block_start_ &&
                      offset < block_start_ + block_size_;
    if (!held) {
      // Forgets the old contents before reading over them, so that a failed read can't leave a
      // half-overwritten block that a later call takes for stored data.
      block_source_ = nullptr;
      zeros_ = false;
      const auto read =
          ReadFully(source, offset, {block_.get(), static_cast<std::size_t>(kBlockSize)});
      if (!read) return read.failure();
      if (*read == 0) return AppendZeros(count);  // the source ended early
      block_source_ = &source;
      block_start_ = offset;
      block_size_ = static_cast<std::int64_t>(*read);
    }
    // With a block of 1048576 bytes from offset 0, a range of 1000 bytes at 1048000 takes 576
    // here; the next round reads a new block for the other 424.
    const std::int64_t available = std::min(count, block_start_ + block_size_ - offset);
    digests_.Update({block_.get() + (offset - block_start_), static_cast<std::size_t>(available)});
    offset += available;
    count -= available;
  }
  return {};
}

Status DigestOutput::AppendZeros(std::int64_t count) {
  if (!zeros_) {
    std::memset(block_.get(), 0, static_cast<std::size_t>(kBlockSize));
    zeros_ = true;
    block_source_ = nullptr;
  }
  while (count > 0) {
    const std::int64_t chunk = std::min(count, kBlockSize);
    digests_.Update({block_.get(), static_cast<std::size_t>(chunk)});
    count -= chunk;
  }
  return {};
}

}  // namespace qorun::qopack
