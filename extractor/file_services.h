#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "extractor/failure.h"
#include "extractor/name_rules.h"

namespace qorun {

// The seam between the extractor and the host's files. Failures carry the
// message their cause maps to and no place: the caller knows its call site.

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // The length of the file when it was opened.
  virtual std::int64_t Length() const = 0;

  // Reads up to `out.size()` bytes at `offset` (not negative) and gives how
  // many were read; fewer only where the file ends.
  virtual Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) = 0;

  virtual Status Close() = 0;
};

// Reads into `out` from `offset` on until `out` is full or the file ends, and
// gives how many bytes were read.
Result<std::size_t> ReadFully(InputFile& file, std::int64_t offset, std::span<std::byte> out);

// A file open for writing, written only at its end.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends `count` bytes of `source` from `offset` on; bytes that turn out to
  // lie past the source's end append as zeros. On a failure the file keeps
  // every byte appended before the failing one.
  virtual Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) = 0;

  // Appends `count` zero bytes, with the same guarantee on a failure.
  virtual Status AppendZeros(std::int64_t count) = 0;

  virtual Status Close() = 0;
};

struct OpenedInput {
  std::unique_ptr<InputFile> file;
  bool created = false;  // the open made the file: there was none
};

// What opening an output file gave: the file, or null when an existing file
// refuses writing (it is read-only) and has been left as it was.
struct OpenedOutput {
  std::unique_ptr<OutputFile> file;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // The drive that relative names are resolved against.
  virtual const DriveState& Drive() const = 0;

  // Opens the file at `path` for reading, creating it empty when there is
  // none. A read-only file opens all the same.
  virtual Result<OpenedInput> OpenOrCreate(const DosPath& path) = 0;

  virtual Status Remove(const DosPath& path) = 0;

  // Creates the file at `path`, or opens the existing one there with its
  // contents discarded. Fails with kFileAlreadyOpen when that file is
  // `never_this` under another name (a link to it). Any other link there is
  // replaced by a new file, never written through; a name that stands for
  // neither a file nor a link (a directory, a device, a pipe) is refused with
  // kPathFileAccessError and left as it is.
  virtual Result<OpenedOutput> CreateOutput(const DosPath& path, const InputFile& never_this) = 0;
};

}  // namespace qorun
