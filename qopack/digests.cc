/*
 * Computes several digests over one stream of bytes in a single pass. Create prepares one hasher
 * per kind, Update feeds the same bytes to each of them, and Finish gives the hex strings and
 * restarts the hashers for the next stream. DigestOutput sits in front of this and turns ranges of
 * a file into Update calls, with zeros where the file has ended. Sha256Hex runs the whole chain
 * once for a single range.
 */
#include "qopack/digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

// The block in which DigestOutput reads stored data.
constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

// Must keep the order of DigestKind and of kDigestKinds: DigestName indexes it by the enum's
// value, and DigestNamed uses a position found here as an index into kDigestKinds.
constexpr std::array<std::string_view, 4> kNames = {"crc32", "md5", "sha1", "sha256"};

// Null stands for the CRC, which zlib computes; the other functions test for it to tell the two
// libraries apart.
const EVP_MD* Algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return nullptr;
    case DigestKind::kMd5:
      return EVP_md5();
    case DigestKind::kSha1:
      return EVP_sha1();
    case DigestKind::kSha256:
      return EVP_sha256();
  }
  return nullptr;
}

std::string Hex(std::span<const unsigned char> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    // High half first, so that 0x3f becomes "3f" and each byte gives two digits, leading zeros
    // included.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

Error Unavailable(DigestKind kind) {
  return Refused(DigestName(kind), "not available from OpenSSL", ErrorCode::kIoError);
}

}  // namespace

std::string_view DigestName(DigestKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::optional<DigestKind> DigestNamed(std::string_view name) {
  const auto found = std::find(kNames.begin(), kNames.end(), name);
  if (found == kNames.end()) return std::nullopt;
  return kDigestKinds[static_cast<std::size_t>(found - kNames.begin())];
}

// One running CRC and one OpenSSL context per digest asked for, in order.
struct Digests::Hashers {
  struct Hasher {
    DigestKind kind;
    const EVP_MD* algorithm = nullptr;  // null for the CRC
    EVP_MD_CTX* context = nullptr;
    uLong crc = 0;
  };
  std::vector<Hasher> hashers;
  // Set by a failed step and never cleared, so that each later Finish reports an error too.
  bool failed = false;

  ~Hashers() {
    // The CRC's context is null, which EVP_MD_CTX_free ignores.
    for (Hasher& hasher : hashers) EVP_MD_CTX_free(hasher.context);
  }

  // Begins an empty stream, both for a new hasher and for one that Finish has just read; the
  // context is reused, not allocated again.
  bool Start(Hasher& hasher) {
    if (hasher.algorithm == nullptr) {
      hasher.crc = crc32_z(0, Z_NULL, 0);
      return true;
    }
    return EVP_DigestInit_ex(hasher.context, hasher.algorithm, nullptr) == 1;
  }
};

Expected<std::unique_ptr<Digests>> Digests::Create(std::vector<DigestKind> kinds) {
  auto hashers = std::make_unique<Hashers>();
  for (const DigestKind kind : kinds) {
    // The hasher joins the list before its context is allocated, so that an early return below
    // frees the context through ~Hashers.
    Hashers::Hasher& hasher = hashers->hashers.emplace_back(Hashers::Hasher{kind});
    hasher.algorithm = Algorithm(kind);
    if (hasher.algorithm != nullptr) {
      hasher.context = EVP_MD_CTX_new();
      if (hasher.context == nullptr) return Unavailable(kind);
    }
    if (!hashers->Start(hasher)) return Unavailable(kind);
  }
  return std::unique_ptr<Digests>(new Digests(std::move(kinds), std::move(hashers)));
}

Digests::Digests(std::vector<DigestKind> kinds, std::unique_ptr<Hashers> hashers)
    : kinds_(std::move(kinds)), hashers_(std::move(hashers)) {}

Digests::~Digests() = default;

// Has no result to return: a failure is only noted in `failed`, and the caller learns of it from
// Finish.
void Digests::Update(std::span<const std::byte> bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (Hashers::Hasher& hasher : hashers_->hashers) {
    if (hasher.algorithm == nullptr) {
      hasher.crc = crc32_z(hasher.crc, data, bytes.size());
    } else if (EVP_DigestUpdate(hasher.context, data, bytes.size()) != 1) {
      hashers_->failed = true;
    }
  }
}

Expected<std::vector<std::string>> Digests::Finish() {
  std::vector<std::string> digests;
  for (Hashers::Hasher& hasher : hashers_->hashers) {
    if (hasher.algorithm == nullptr) {
      const auto crc = static_cast<std::uint32_t>(hasher.crc);
      // Most significant byte first, whatever the machine's byte order: a CRC of 0xCBF43926 is
      // written "cbf43926".
      const std::array<unsigned char, 4> big_endian = {
          static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
          static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
      digests.push_back(Hex(big_endian));
    } else {
      std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
      unsigned int length = 0;
      if (EVP_DigestFinal_ex(hasher.context, digest.data(), &length) != 1) hashers_->failed = true;
      digests.push_back(Hex(std::span(digest).first(length)));
    }
    // A finalized OpenSSL context takes no more data until it is initialized again, so this must
    // follow the reading of the digest.
    if (!hashers_->Start(hasher)) hashers_->failed = true;
  }
  // Tested after the loop, so that every hasher is restarted even when one of them failed.
  if (hashers_->failed)
    return Refused("", "OpenSSL failed to compute a digest", ErrorCode::kIoError);
  return digests;
}

DigestOutput::DigestOutput(Digests& digests)
    : digests_(digests), block_(std::make_unique_for_overwrite<std::byte[]>(kBlockSize)) {}

// Works through the range in pieces, reading only when the block doesn't hold the byte at
// `offset`. The block starts at that offset, not at a multiple of its size, and is filled past the
// end of the range, so that a following range close behind needs no read.
Status DigestOutput::AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) {
  while (count > 0) {
    const bool held = !zeros_ && block_source_ == &source && offset >= block_start_ &&
                      offset < block_start_ + block_size_;
    if (!held) {
      block_source_ = nullptr;
      zeros_ = false;
      const auto read =
          ReadFully(source, offset, {block_.get(), static_cast<std::size_t>(kBlockSize)});
      if (!read) return read.failure();
      // `count` is what remains: of 100 bytes asked for at 30 before the end of the file, 30 are
      // hashed as stored and 70 as zeros.
      if (*read == 0) return AppendZeros(count);  // the source ended early
      block_source_ = &source;
      block_start_ = offset;
      block_size_ = static_cast<std::int64_t>(*read);
    }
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
    // Lets the next run of zeros skip the memset, and makes AppendFrom read again, since the
    // stored data are gone.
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

Expected<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size,
                                const std::string& subject) {
  auto digests = Digests::Create({DigestKind::kSha256});
  if (!digests) return digests.error();
  DigestOutput out(**digests);
  if (auto read = out.AppendFrom(file, offset, size); !read)
    return host::FileError(subject, read.failure());
  auto hex = (*digests)->Finish();
  if (!hex) return hex.error();
  // One kind was asked for, so a successful Finish holds exactly one string.
  return std::move(hex->front());
}

}  // namespace qorun::qopack
