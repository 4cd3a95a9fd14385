/*
 * Serves an archive's bytes from a host file, from memory or from a callback, all through ReadAt,
 * where an end of the bytes is a short or zero count and not an error. SourceInput puts any of
 * them behind the format's InputFile. It cuts each read to the source's size and keeps the first
 * Error aside, because the Failure it must return carries a message code alone.
 */
#include "libqorun/source.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/host_error.h"

namespace qorun::library {
namespace {

Error NotRegular(const std::string& label) {
  return Error{ErrorCode::kNotRegularFile, label + ": not a regular file"};
}

}  // namespace

// The base is initialized before the members, so `file` still holds the object when its length is
// asked for.
FileSource::FileSource(std::unique_ptr<host::PosixInputFile> file, std::string label)
    : Source(static_cast<std::uint64_t>(file->Length())),
      file_(std::move(file)),
      label_(std::move(label)) {}

Expected<std::unique_ptr<FileSource>> FileSource::Adopt(host::UniqueFd& fd, std::string label) {
  auto file = host::PosixInputFile::Adopt(fd);
  if (!file) return host::FileError(label, file.failure());
  if (!(*file)->regular()) {
    // The file object holds the descriptor by now, so it goes back into `fd` before that object is
    // destroyed.
    fd.Reset((*file)->Release());  // still the caller's
    return NotRegular(label);
  }
  return std::unique_ptr<FileSource>(new FileSource(std::move(*file), std::move(label)));
}

Expected<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  auto file = host::PosixInputFile::Open(path);
  if (!file) return host::FileError(path, file.failure());
  if (!(*file)->regular()) return NotRegular(path);
  return std::unique_ptr<FileSource>(new FileSource(std::move(*file), path));
}

Expected<std::size_t> FileSource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
  // No byte of an archive lies beyond what a file offset reaches.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::size_t{0};
  }
  auto read = file_->ReadAt(static_cast<std::int64_t>(offset), out);
  if (!read) return host::FileError(label_, read.failure());
  return *read;
}

Expected<std::size_t> MemorySource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
  if (offset >= size()) return std::size_t{0};
  // The check above keeps the subtraction from wrapping: with 10 bytes, a read of 4 at offset 8
  // gives 2.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size() - offset));
  std::memcpy(out.data(), data_ + offset, count);
  return count;
}

CallbackSource::~CallbackSource() {
  if (release_ != nullptr) release_(user_);
}

Expected<std::size_t> CallbackSource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
  // The message starts empty, so a callback that fails without writing one gets the text of its
  // status instead.
  qorun_error error{QORUN_IO_ERROR, {}};
  std::size_t read = 0;
  const qorun_status status = read_(user_, offset, out.data(), out.size(), &read, &error);
  // A callback may report more than it was asked for; the count must not exceed what `out` holds.
  if (status == QORUN_OK) return std::min(read, out.size());
  const char* message = error.message[0] != '\0' ? error.message : qorun_status_text(status);
  // The callback may have filled the whole array, so the end is set before Error reads it as a
  // string.
  error.message[QORUN_MESSAGE_SIZE - 1] = '\0';
  return Error{CodeOf(status), message};
}

std::int64_t SourceInput::Length() const {
  // A larger size stops at the greatest signed value, where a plain cast would turn it negative.
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(source_.size(), std::numeric_limits<std::int64_t>::max()));
}

Result<std::size_t> SourceInput::ReadAt(std::int64_t offset, std::span<std::byte> out) {
  // The size is all there is: a file of /proc reports 0 and reads more.
  const auto at = static_cast<std::uint64_t>(offset);
  if (at >= source_.size()) return std::size_t{0};
  out =
      out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), source_.size() - at)));
  auto read = source_.ReadAt(at, out);
  if (read) return *read;
  if (!error_) error_ = read.error();
  return Failure{Message::kDeviceIoError};
}

}  // namespace qorun::library
