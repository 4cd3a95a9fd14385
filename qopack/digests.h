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

#include "qorun/error.hpp"
#include "run/file_services.h"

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

// The SHA-256 of the `size` bytes of `file` from `offset` on, in lower-case
// hex; bytes past the end of the file count as 0x00. An error names `subject`.
Expected<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size,
                                const std::string& subject);

}  // namespace qorun::qopack
