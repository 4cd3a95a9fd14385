#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/entry_facts.h"
#include "format/message.h"
#include "format/resource_file.h"
#include "host/posix_input_file.h"
#include "qopack/error.h"

namespace qorun::qopack {

// One archive open for reading through extractor's reader.
class ArchiveReader {
 public:
  static Expected<std::unique_ptr<ArchiveReader>> Open(const std::string& path);

  const std::string& path() const { return path_; }
  std::int64_t Length() const { return file_->Length(); }
  // The entries that qorun reads: none for a count of zero or below, and
  // none in an empty file, which qorun reports as missing.
  int EntryCount() const { return count_; }
  // The entry count as stored.
  std::int16_t StoredCount() const { return stored_count_; }

  // Entry `n`, 0 <= n < EntryCount(); read fastest in order.
  Expected<EntryFacts> Entry(int n);

  ResourceFile& resource() { return resource_; }
  host::PosixInputFile& file() { return *file_; }

 private:
  ArchiveReader(std::string path, std::unique_ptr<host::PosixInputFile> file);

  std::string path_;
  std::unique_ptr<host::PosixInputFile> file_;
  ResourceFile resource_;
  std::int16_t stored_count_ = 0;
  int count_ = 0;
};

}  // namespace qorun::qopack
