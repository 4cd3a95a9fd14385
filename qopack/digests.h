#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qopack/messages.h"

namespace qorun::qopack {

// The digests that qopack computes: zlib's CRC-32 and OpenSSL's MD5, SHA-1
// and SHA-256, the ones that preservation catalogues record.
enum class DigestKind { kCrc32, kMd5, kSha1, kSha256 };

inline constexpr std::array kDigestKinds = {DigestKind::kCrc32, DigestKind::kMd5, DigestKind::kSha1,
                                            DigestKind::kSha256};

// "crc32", "md5", "sha1", "sha256".
std::string_view DigestName(DigestKind kind);
std::optional<DigestKind> DigestNamed(std::string_view name);

// The digests of one stream of bytes at a time.
class Digests {
 public:
  // Fails only when OpenSSL refuses a digest (as a FIPS-only set-up refuses MD5).
  static Expected<std::unique_ptr<Digests>> Create(std::vector<DigestKind> kinds);
  ~Digests();
  Digests(const Digests&) = delete;
  Digests& operator=(const Digests&) = delete;

  const std::vector<DigestKind>& kinds() const { return kinds_; }

  void Update(std::span<const std::byte> bytes);

  // The digests of the bytes given since the last Finish, in lower-case hex,
  // in the order of kinds(); the next bytes start a new stream.
  Expected<std::vector<std::string>> Finish();

 private:
  struct Hashers;
  Digests(std::vector<DigestKind> kinds, std::unique_ptr<Hashers> hashers);

  std::vector<DigestKind> kinds_;
  std::unique_ptr<Hashers> hashers_;
};

}  // namespace qorun::qopack
