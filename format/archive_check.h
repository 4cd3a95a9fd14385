#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_facts.h"
#include "format/failure.h"
#include "format/files.h"
#include "format/resource_file.h"

namespace qorun {

// The entries of one resource file that qorun reads, with their facts.
class ArchiveEntries {
 public:
  // Reads the count of `file`, which must outlive the result.
  static Result<ArchiveEntries> Open(InputFile& file);

  std::int64_t Length() const { return length_; }
  // The entries that qorun reads: none for a count of zero or below, and
  // none in an empty file, which qorun reports as missing.
  int EntryCount() const { return count_; }

  // Entry `n`, 0 <= n < EntryCount(); read fastest in order.
  Result<EntryFacts> Entry(int n);

  ResourceFile& resource() { return resource_; }

 private:
  explicit ArchiveEntries(InputFile& file) : resource_(file), length_(file.Length()) {}

  ResourceFile resource_;
  std::int64_t length_ = 0;
  int count_ = 0;
};

// Bytes [offset, offset + size) of the archive.
struct ByteRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  friend bool operator==(const ByteRun&, const ByteRun&) = default;
};

// Entry `index` (named `name`) shares `shared` with entry `other`, or with
// the directory when `other` is none.
struct Overlap {
  int index = 0;
  std::string name;
  std::optional<int> other;
  std::string other_name;
  ByteRun shared;
};

// Entry `index` writes the file that entry `replaced` wrote before it.
struct Replacement {
  int index = 0;
  std::string name;
  int replaced = 0;
  std::string replaced_name;
  std::string file_name;
};

// Entry `index` passes the end of the archive: `bytes` of it extract as zeros.
struct ZeroFill {
  int index = 0;
  std::string name;
  std::int64_t bytes = 0;
};

// Whether qorun extracts an archive in full, and what is odd about it. Only
// the entries that qorun extracts (those in front of the one it stops at) are
// looked at for the zero fill, the overlaps, the replacements and the
// uncovered bytes.
struct CheckReport {
  std::int64_t length = 0;
  bool empty = false;  // qorun reports the archive as missing
  int entries = 0;     // that qorun reads
  std::optional<EntryFacts> stop;
  std::optional<int> cut_from;  // the first entry that passes the end of the archive
  std::vector<ZeroFill> zero_filled;
  std::vector<Overlap> overlaps;  // by entry
  std::vector<Replacement> replacements;
  std::vector<ByteRun> uncovered;  // bytes in neither the directory nor an entry

  int reached() const { return stop ? stop->index : entries; }
  // Whether qorun extracts every entry with every byte from the archive.
  bool Sound() const { return !empty && !stop && !cut_from && zero_filled.empty(); }
};

// "ok" when the report is sound, else "empty", "stops" or "truncated".
std::string_view VerdictOf(const CheckReport& report);

// Checks every entry that `entries` reads; fails only where reading fails.
Result<CheckReport> CheckArchive(ArchiveEntries& entries);

}  // namespace qorun
