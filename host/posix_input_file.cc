/*
 * Opens host files for reading and records length, identity and kind from a single fstat. Open and
 * FromDescriptor both end in Adopt, which makes the checks; Duplicate skips them and copies the
 * recorded values. A file that grows later keeps its old length here.
 */
#include "host/posix_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/errno_messages.h"

namespace qorun::host {

Result<std::unique_ptr<PosixInputFile>> PosixInputFile::FromDescriptor(UniqueFd fd) {
  return Adopt(fd);  // what is left in `fd` on failure closes here
}

Result<std::unique_ptr<PosixInputFile>> PosixInputFile::Adopt(UniqueFd& fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return LastHostFailure(HostOperation::kOpen);
  if (S_ISDIR(status.st_mode)) return HostFailure(EISDIR, HostOperation::kOpen);
  const bool regular = S_ISREG(status.st_mode);
  const std::int64_t length = regular ? status.st_size : 0;
  // The descriptor is moved out only here, after both checks, which is why the early returns leave
  // it with the caller.
  return std::unique_ptr<PosixInputFile>(
      new PosixInputFile(std::move(fd), length, {status.st_dev, status.st_ino}, regular));
}

Result<std::unique_ptr<PosixInputFile>> PosixInputFile::Open(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO that has no writer from waiting.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  return FromDescriptor(std::move(fd));
}

Result<std::unique_ptr<PosixInputFile>> PosixInputFile::Duplicate() const {
  UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  return std::unique_ptr<PosixInputFile>(
      new PosixInputFile(std::move(fd), length_, identity_, regular_));
}

Failure LastReadFailure() { return LastHostFailure(HostOperation::kRead); }

std::span<const std::byte> PosixInputFile::Window(std::int64_t offset, std::int64_t count) {
  constexpr std::size_t kWindowSize = std::size_t{1} << 18;
  const bool held =
      window_ && offset >= window_start_ && offset + count <= window_start_ + window_size_;
  if (!held) {
    if (!window_) window_ = std::make_unique<std::byte[]>(kWindowSize);
    // Emptied before the read, since a failed one may have overwritten part of the buffer and the
    // old range must not count as held.
    window_size_ = 0;
    const auto filled = ReadFully(*this, offset, {window_.get(), kWindowSize});
    if (!filled) return {};
    window_start_ = offset;
    window_size_ = static_cast<std::int64_t>(*filled);
  }
  // In a file of 300000 bytes, offset 299000 with count 4000 fills 1000 bytes and returns those;
  // an offset past the end returns none.
  const std::int64_t available =
      std::clamp<std::int64_t>(window_start_ + window_size_ - offset, 0, count);
  return {window_.get() + (offset - window_start_), static_cast<std::size_t>(available)};
}

Status PosixInputFile::Close() {
  // Linux has freed the descriptor even when close reports EINTR, so that counts as closed and is
  // not retried.
  if (::close(fd_.Release()) != 0 && errno != EINTR) return LastHostFailure(HostOperation::kClose);
  return {};
}

Result<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return LastHostFailure(HostOperation::kOpen);
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace qorun::host
