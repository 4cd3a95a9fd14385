#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "format/files.h"
#include "host/posix_input_file.h"
#include "qorun/archive.h"
#include "qorun/error.hpp"

namespace qorun::library {

// Where an archive's bytes come from: a host file, memory, or the caller's
// read function. Reads may come from many threads at once.
class Source {
 public:
  explicit Source(std::uint64_t size) : size_(size) {}
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The number of bytes, fixed when the archive was opened.
  std::uint64_t size() const { return size_; }

  // Reads up to `out.size()` bytes at `offset` and gives how many were read;
  // fewer only where the bytes end.
  virtual Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const = 0;

  // The host file's descriptor, or -1.
  virtual int descriptor() const { return -1; }

  // The host file, for copies in the kernel and for its identity, or null.
  virtual host::PosixInputFile* host_file() const { return nullptr; }

 private:
  std::uint64_t size_;
};

// A regular host file, read through the host's one positional read.
class FileSource final : public Source {
 public:
  // Takes `fd` over when it is open on a regular file; `label` names it in
  // errors. On failure `fd` is left as it was, still open.
  static Expected<std::unique_ptr<FileSource>> Adopt(host::UniqueFd& fd, std::string label);
  // Opens the regular file at `path`, named by its path in errors.
  static Expected<std::unique_ptr<FileSource>> Open(const std::string& path);

  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;
  int descriptor() const override { return file_->fd(); }

  host::PosixInputFile* host_file() const override { return file_.get(); }
  // Gives the descriptor back, open; nothing is read after.
  int Release() { return file_->Release(); }

 private:
  FileSource(std::unique_ptr<host::PosixInputFile> file, std::string label);

  std::unique_ptr<host::PosixInputFile> file_;
  std::string label_;
};

// Bytes in memory that the caller keeps.
class MemorySource final : public Source {
 public:
  MemorySource(const void* data, std::size_t size)
      : Source(size), data_(static_cast<const std::byte*>(data)) {}
  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;

 private:
  const std::byte* data_;
};

// Bytes behind the caller's read function.
class CallbackSource final : public Source {
 public:
  CallbackSource(std::uint64_t size, qorun_read_function read, void* user,
                 void (*release)(void*) = nullptr)
      : Source(size), read_(read), user_(user), release_(release) {}
  ~CallbackSource() override;
  // Forgets the release function: the bytes stay the caller's.
  void Disown() { release_ = nullptr; }
  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;

 private:
  qorun_read_function read_;
  void* user_;
  void (*release_)(void*);
};

// A Source as the format's InputFile, for one pass of one thread: no byte
// from its size on is read, and the first failed read's Error is kept, so
// that the caller can give it instead of the format's message.
class SourceInput final : public InputFile {
 public:
  explicit SourceInput(const Source& source) : source_(source) {}

  std::int64_t Length() const override;
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override;
  Status Close() override { return {}; }

  const std::optional<Error>& error() const { return error_; }

 private:
  const Source& source_;
  std::optional<Error> error_;
};

}  // namespace qorun::library
