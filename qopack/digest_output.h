#pragma once

#include <memory>

#include "extractor/file_services.h"
#include "qopack/digests.h"

namespace qorun::qopack {

// An output file that writes nothing and feeds every byte appended to it to
// `digests`, so that an entry's digests are taken over exactly the bytes that
// extracting it writes. Stored data are read in large blocks; memory stays
// one block whatever the size.
class DigestOutput final : public OutputFile {
 public:
  explicit DigestOutput(Digests& digests);

  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override;
  Status AppendZeros(std::int64_t count) override;
  Status Close() override { return {}; }

 private:
  Digests& digests_;
  std::unique_ptr<std::byte[]> block_;
};

}  // namespace qorun::qopack
