#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/message.h"
#include "format/resource_file.h"
#include "host/posix_input_file.h"
#include "qopack/error.h"

namespace qorun::qopack {

// What qorun makes of one entry of the directory, by extractor's own rules.
struct EntryFacts {
  int index = 0;
  DirectoryEntry entry;
  // The name of the file that qorun creates for the entry; none when the
  // name rules refuse it.
  std::optional<std::string> file_name;
  // Where qorun stops at this entry whatever the directory holds, if it does.
  std::optional<Message> stop;
  // The bytes that extracting the entry writes: from the archive, then zeros
  // past its end.
  StoredExtent data;
  // The entry's 22 bytes pass the end of the archive and partly read as zeros.
  bool cut = false;

  std::int64_t zero_filled() const { return data.length - data.stored; }
};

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
