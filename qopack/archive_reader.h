#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/archive_check.h"
#include "format/entry_facts.h"
#include "format/message.h"
#include "format/resource_file.h"
#include "host/archive_writing.h"
#include "host/posix_input_file.h"
#include "qorun/error.hpp"

namespace qorun::qopack {

// The archive at `path` open for reading; standard input for "-" under
// Dash::kStandardInput. What cannot be read at any offset is refused: a pipe
// or a socket as "not seekable", a device as "not a regular file".
Expected<std::unique_ptr<host::PosixInputFile>> OpenArchive(
    const std::string& path, host::Dash dash = host::Dash::kFileName);

// One archive open for reading: the format's entries over the host's file.
class ArchiveReader {
 public:
  // What Open makes of an empty file, which qorun reports as missing.
  enum class Empty { kRead, kRefused };

  // The archive at `path`, "-" for standard input.
  static Expected<std::unique_ptr<ArchiveReader>> Open(const std::string& path,
                                                       Empty empty = Empty::kRead);

  const std::string& path() const { return path_; }
  std::int64_t Length() const { return entries_->Length(); }
  int EntryCount() const { return entries_->EntryCount(); }

  // Entry `n`, 0 <= n < EntryCount(); read fastest in order.
  Expected<EntryFacts> Entry(int n);

  ArchiveEntries& entries() { return *entries_; }
  ResourceFile& resource() { return entries_->resource(); }
  host::PosixInputFile& file() { return *file_; }

 private:
  ArchiveReader(std::string path, std::unique_ptr<host::PosixInputFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::string path_;
  std::unique_ptr<host::PosixInputFile> file_;
  std::optional<ArchiveEntries> entries_;
};

}  // namespace qorun::qopack
