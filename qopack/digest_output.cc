#include "qopack/digest_output.h"

#include <algorithm>
#include <cstring>

namespace qorun::qopack {
namespace {

constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

}  // namespace

DigestOutput::DigestOutput(Digests& digests)
    : digests_(digests), block_(std::make_unique<std::byte[]>(kBlockSize)) {}

Status DigestOutput::AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) {
  while (count > 0) {
    const std::int64_t want = std::min(count, kBlockSize);
    const auto read = ReadFully(source, offset, {block_.get(), static_cast<std::size_t>(want)});
    if (!read) return read.failure();
    if (*read == 0) return AppendZeros(count);  // the source ended early
    digests_.Update({block_.get(), *read});
    offset += static_cast<std::int64_t>(*read);
    count -= static_cast<std::int64_t>(*read);
  }
  return {};
}

Status DigestOutput::AppendZeros(std::int64_t count) {
  std::memset(block_.get(), 0, static_cast<std::size_t>(std::min(count, kBlockSize)));
  while (count > 0) {
    const std::int64_t chunk = std::min(count, kBlockSize);
    digests_.Update({block_.get(), static_cast<std::size_t>(chunk)});
    count -= chunk;
  }
  return {};
}

}  // namespace qorun::qopack
