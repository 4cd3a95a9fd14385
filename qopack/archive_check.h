#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qopack/archive_reader.h"
#include "qopack/error.h"

namespace qorun::qopack {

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

// Everything `qopack check` tells of one archive. Only the entries that qorun
// extracts (those in front of the one it stops at) are looked at for the
// zero fill, the overlaps, the replacements and the uncovered bytes.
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

Expected<CheckReport> CheckArchive(ArchiveReader& reader);

}  // namespace qorun::qopack
