#include "qomount/file_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>

namespace qorun::qomount {

namespace {

// Never written, so it stays in .bss and reads map the kernel's zero page.
constexpr std::size_t kZerosSize = std::size_t{1} << 20;
alignas(4096) std::byte zeros[kZerosSize];

// One buffer of `size` bytes, as FUSE_BUFVEC_INIT makes it (a C99 compound
// literal, which C++ lacks).
fuse_bufvec OneBuffer(std::size_t size) {
  fuse_bufvec buffer{};
  buffer.count = 1;
  buffer.buf[0].size = size;
  return buffer;
}

fuse_bufvec MemoryBuffer(void* data, std::size_t size) {
  fuse_bufvec buffer = OneBuffer(size);
  buffer.buf[0].mem = data;
  return buffer;
}

}  // namespace

Expected<fuse_bufvec> FileData::Range(const Entry& file, std::uint64_t offset, std::size_t size,
                                      std::vector<std::byte>& scratch) const {
  if (offset >= file.length) return MemoryBuffer(nullptr, 0);
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.length - offset));
  const std::uint64_t end = offset + count;

  // Stored bytes go to the kernel as a splice from the archive's descriptor
  // rather than through Archive::Read, the library's one read, which would
  // copy them twice; the extent they come from (stored_length, length) is
  // still the library's. The zero fill and what crosses into it are read.
  if (end <= file.stored_length && archive_.descriptor() >= 0) {
    // An archive cut short since the mount would splice fewer bytes than
    // asked for, which the kernel takes for the end of the file: it would
    // shrink the file and give the reader a short file without an error.
    const auto stored_end = static_cast<std::uint64_t>(file.offset) + end;
    struct stat now {};
    if (::fstat(archive_.descriptor(), &now) != 0 ||
        static_cast<std::uint64_t>(now.st_size) < stored_end) {
      return Error{ErrorCode::kIoError, "the archive is shorter than when it was mounted"};
    }
    fuse_bufvec buffer = OneBuffer(count);
    buffer.buf[0].flags =
        static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
    buffer.buf[0].fd = archive_.descriptor();
    buffer.buf[0].pos = static_cast<off_t>(static_cast<std::uint64_t>(file.offset) + offset);
    return buffer;
  }
  if (offset >= file.stored_length && count <= kZerosSize) return MemoryBuffer(zeros, count);

  if (scratch.size() < count) scratch.resize(count);
  auto read = archive_.Read(file, offset, std::span(scratch).first(count));
  if (!read) return read.error();
  if (*read != count) return Error{ErrorCode::kIoError, "the archive changed while mounted"};
  return MemoryBuffer(scratch.data(), *read);
}

}  // namespace qorun::qomount
