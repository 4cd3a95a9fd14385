#pragma once

#include <sys/types.h>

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

// A host file open for reading.
class PosixInputFile final : public InputFile {
 public:
  // Takes `fd` over; a directory is refused. Only a regular file has a
  // length: a device or a pipe reads as empty.
  static Result<std::unique_ptr<PosixInputFile>> FromDescriptor(UniqueFd fd);

  // Opens the existing file at `path`.
  static Result<std::unique_ptr<PosixInputFile>> Open(const std::string& path);

  std::int64_t Length() const override { return length_; }
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override;
  Status Close() override;

  // The bytes `offset` to `offset + count - 1` (at most the window's size)
  // from a window onto the file, which is moved to `offset` and filled when it
  // does not hold them: many small reads become one. Fewer bytes where the
  // file ends; none when reading fails, which an exact read then meets again.
  std::span<const std::byte> Window(std::int64_t offset, std::int64_t count);

  int fd() const { return fd_.get(); }
  const FileIdentity& identity() const { return identity_; }

 private:
  PosixInputFile(UniqueFd fd, std::int64_t length, FileIdentity identity)
      : fd_(std::move(fd)), length_(length), identity_(identity) {}

  UniqueFd fd_;
  std::int64_t length_;
  FileIdentity identity_;
  std::unique_ptr<std::byte[]> window_;
  std::int64_t window_start_ = 0;
  std::int64_t window_size_ = 0;
};

// The identity of the file at `path`, following symbolic links.
Result<FileIdentity> IdentityOf(const std::string& path);

}  // namespace qorun::host
