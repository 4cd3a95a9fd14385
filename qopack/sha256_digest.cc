/*
 * Feeds a range of a file through a digest sink that computes SHA-256 alone, then takes the
 * finished hex text.
 */
#include "qopack/sha256_digest.h"

#include "qopack/digest_output.h"
#include "qopack/digests.h"

namespace qorun::qopack {

Expected<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size,
                                const std::string& subject) {
  auto digests = Digests::Create({DigestKind::kSha256});
  if (!digests) return digests.error();
  DigestOutput out(**digests);
  if (auto read = out.AppendFrom(file, offset, size); !read)
    return host::FileError(subject, read.failure());
  auto hex = (*digests)->Finish();
  if (!hex) return hex.error();
  // One kind was asked for, so the first result is the SHA-256.
  return std::move(hex->front());
}

}  // namespace qorun::qopack
