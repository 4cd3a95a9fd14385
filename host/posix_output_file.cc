#include "host/posix_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/errno_messages.h"
#include "host/posix_input_file.h"

namespace qorun::host {
namespace {

constexpr std::size_t kCopyBlockSize = std::size_t{1} << 18;
// Stored files up to this size are written from the window onto the source:
// one write each, while most of them share one read. Larger ones are copied
// in the kernel.
constexpr std::int64_t kSmallFileSize = std::int64_t{1} << 16;
// The most that one copy_file_range call is asked for; the kernel caps it too.
constexpr std::int64_t kKernelCopyChunk = std::int64_t{1} << 30;

bool KernelRefusesCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF;
}

}  // namespace

void CopyEngine::BeforeCopying(std::int64_t count) const {
  if (count > kSmallFileSize && before_large_copy) before_large_copy();
}

std::span<std::byte> CopyEngine::Block() {
  if (!block_) block_ = std::make_unique<std::byte[]>(kCopyBlockSize);
  return {block_.get(), kCopyBlockSize};
}

Status PosixOutputFile::AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) {
  engine_.BeforeCopying(count);
  auto* host_source = dynamic_cast<PosixInputFile*>(&source);
  if (host_source != nullptr) {
    // A small stored file goes out of the window in one write; where the
    // window cannot hold it (a failed read), the exact copies below take over.
    if (count <= kSmallFileSize) {
      const std::span<const std::byte> bytes = host_source->Window(offset, count);
      if (std::ssize(bytes) == count) return AppendBytes(bytes);
    }
    if (!engine_.kernel_copy_refused) {
      KernelCopy(*host_source, offset, count);
      if (count == 0) return {};
    }
  }
  return BlockCopy(source, offset, count);
}

// Copies in the kernel as far as it will; leaves in `offset` and `count` what
// is still to be copied. Whatever stops it (the source ending early, a full
// disk) the block copy meets again and reports at the exact byte.
void PosixOutputFile::KernelCopy(PosixInputFile& source, std::int64_t& offset,
                                 std::int64_t& count) {
  while (count > 0) {
    loff_t in_offset = offset;
    const auto chunk = static_cast<std::size_t>(std::min(count, kKernelCopyChunk));
    const ssize_t copied = ::copy_file_range(source.fd(), &in_offset, fd_.get(), nullptr, chunk, 0);
    if (copied > 0) {
      offset += copied;
      count -= copied;
      end_ += copied;
      continue;
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && KernelRefusesCopy(errno)) engine_.kernel_copy_refused = true;
    return;
  }
}

Status PosixOutputFile::BlockCopy(InputFile& source, std::int64_t offset, std::int64_t count) {
  std::span<std::byte> block = engine_.Block();
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(block)));
    auto read = source.ReadAt(offset, block.first(want));
    if (!read) return read.failure();
    if (*read == 0) return AppendZeros(count);  // the source ended early
    if (auto written = AppendBytes(block.first(*read)); !written) return written;
    offset += static_cast<std::int64_t>(*read);
    count -= static_cast<std::int64_t>(*read);
  }
  return {};
}

Status PosixOutputFile::AppendZeros(std::int64_t count) {
  engine_.BeforeCopying(count);
  // A hole reads back as zeros and costs no writing. Where the file cannot
  // grow so (a device, a file-size limit), the zeros are written, so that a
  // failure strikes exactly where writing them would.
  if (zeros_ == Zeros::kHole && ::ftruncate(fd_.get(), end_ + count) == 0) {
    if (::lseek(fd_.get(), 0, SEEK_END) == end_ + count) {
      end_ += count;
      return {};
    }
    if (::ftruncate(fd_.get(), end_) != 0) return LastHostFailure(HostOperation::kWrite);
  }
  std::span<std::byte> block = engine_.Block();
  std::fill(block.begin(), block.end(), std::byte{0});
  while (count > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(block)));
    if (auto written = AppendBytes(block.first(chunk)); !written) return written;
    count -= static_cast<std::int64_t>(chunk);
  }
  return {};
}

Status PosixOutputFile::AppendBytes(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      end_ += written;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A write that stores nothing without a cause means a full device.
    if (written == 0) return HostFailure(ENOSPC, HostOperation::kWrite);
    return LastHostFailure(HostOperation::kWrite);
  }
  return {};
}

Status PosixOutputFile::Close() {
  if (::close(fd_.Release()) != 0 && errno != EINTR) return LastHostFailure(HostOperation::kClose);
  return {};
}

Result<std::unique_ptr<PosixOutputFile>> StandardOutput(CopyEngine& engine) {
  UniqueFd fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  return std::make_unique<PosixOutputFile>(std::move(fd), engine, Zeros::kWritten);
}

}  // namespace qorun::host
