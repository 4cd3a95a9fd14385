#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "host/unique_fd.h"
#include "run/file_services.h"

namespace qorun::host {

// Which file on the host a descriptor or a path leads to.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The failure of a read that has just failed, from its errno.
Failure LastReadFailure();

// Up to `out.size()` bytes of `fd` at `offset`: pread, retried on EINTR. The
// one positional read of every tool and of the library; inline, so that the
// library's read of an entry makes no call between its caller and pread.
inline Result<std::size_t> PositionalRead(int fd, std::int64_t offset, std::span<std::byte> out) {
  while (true) {
    const ssize_t read = ::pread(fd, out.data(), out.size(), offset);
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) return LastReadFailure();
  }
}

// A host file open for reading, through PositionalRead. ReadAt is pread, retried on EINTR, and safe
// from any number of threads at once; Window is not.
class PosixInputFile final : public InputFile {
 public:
  // Takes `fd` over; a directory is refused. Only a regular file has a
  // length: a device or a pipe reads as empty.
  static Result<std::unique_ptr<PosixInputFile>> FromDescriptor(UniqueFd fd);

  // The same, but `fd` is taken over only on success: on failure it is left
  // in `fd`, still open.
  static Result<std::unique_ptr<PosixInputFile>> Adopt(UniqueFd& fd);

  // Opens the existing file at `path`.
  static Result<std::unique_ptr<PosixInputFile>> Open(const std::string& path);

  std::int64_t Length() const override { return length_; }
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    return PositionalRead(fd_.get(), offset, out);
  }
  Status Close() override;

  // The bytes `offset` to `offset + count - 1` (at most the window's size)
  // from a window onto the file, which is moved to `offset` and filled when it
  // does not hold them: many small reads become one. Fewer bytes where the
  // file ends; none when reading fails, which an exact read then meets again.
  std::span<const std::byte> Window(std::int64_t offset, std::int64_t count);

  int fd() const { return fd_.get(); }
  const FileIdentity& identity() const { return identity_; }
  // Whether it is a regular file, the only kind with a length.
  bool regular() const { return regular_; }

  // Gives the descriptor back, open; nothing is read after.
  int Release() { return fd_.Release(); }

  // Another PosixInputFile onto the same file, with a window of its own, for
  // a thread that copies out of a file that other threads read.
  Result<std::unique_ptr<PosixInputFile>> Duplicate() const;

 private:
  PosixInputFile(UniqueFd fd, std::int64_t length, FileIdentity identity, bool regular)
      : fd_(std::move(fd)), length_(length), identity_(identity), regular_(regular) {}

  UniqueFd fd_;
  std::int64_t length_;
  FileIdentity identity_;
  bool regular_;
  std::unique_ptr<std::byte[]> window_;
  std::int64_t window_start_ = 0;
  std::int64_t window_size_ = 0;
};

// The identity of the file at `path`, following symbolic links.
Result<FileIdentity> IdentityOf(const std::string& path);

}  // namespace qorun::host
