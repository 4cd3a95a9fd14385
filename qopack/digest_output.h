#pragma once

#include <cstdint>
#include <memory>

#include "qopack/digests.h"
#include "run/file_services.h"

namespace qorun::qopack {

// An output file that writes nothing and feeds every byte appended to it to
// `digests`, so that an entry's digests are taken over exactly the bytes that
// extracting it writes. One serves every entry of an archive: stored data are
// read a large block at a time and the block is kept, so that the many small
// entries of an archive share one read. Memory stays one block whatever the
// size.
class DigestOutput final : public OutputFile {
 public:
  explicit DigestOutput(Digests& digests);

  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override;
  Status AppendZeros(std::int64_t count) override;
  Status Close() override { return {}; }

 private:
  Digests& digests_;
  std::unique_ptr<std::byte[]> block_;
  // What the block holds: bytes [block_start_, block_start_ + block_size_) of block_source_.
  const InputFile* block_source_ = nullptr;
  std::int64_t block_start_ = 0;
  std::int64_t block_size_ = 0;
  bool zeros_ = false;  // the block holds zeros, not stored data
};

}  // namespace qorun::qopack
