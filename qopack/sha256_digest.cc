#include "qopack/sha256_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qorun::qopack {

Result<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<std::byte> block(std::size_t{1} << 18);
  while (size > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size, std::ssize(block)));
    auto read = ReadFully(file, offset, std::span(block).first(want));
    if (!read) return read.failure();
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(*read),
              block.begin() + static_cast<std::ptrdiff_t>(want), std::byte{0});
    EVP_DigestUpdate(context.get(), block.data(), want);
    offset += static_cast<std::int64_t>(want);
    size -= static_cast<std::int64_t>(want);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace qorun::qopack
