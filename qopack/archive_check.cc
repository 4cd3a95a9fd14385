#include "qopack/archive_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace qorun::qopack {
namespace {

// The stored data of one entry, as far as they lie in the file.
struct DataRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  int index = 0;
  std::int64_t end() const { return offset + size; }
};

// The entry that last wrote each file name, in one flat table of open
// addressing: a DOS name is at most 12 bytes, so no name needs memory of its
// own, and an archive of many entries costs no more per entry than one of few.
class WriterTable {
 public:
  explicit WriterTable(std::size_t entries) : slots_(std::bit_ceil(2 * entries + 2)) {}

  // Records `index` as the writer of `name` and gives the entry that wrote
  // it before, if any.
  std::optional<int> Write(std::string_view name, int index) {
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.index < 0) {
        std::memcpy(slot.name.data(), name.data(), name.size());
        slot.length = static_cast<std::uint8_t>(name.size());
        slot.index = index;
        return std::nullopt;
      }
      if (std::string_view(slot.name.data(), slot.length) == name) {
        return std::exchange(slot.index, index);
      }
    }
  }

 private:
  struct Slot {
    std::array<char, 12> name{};
    std::uint8_t length = 0;
    int index = -1;
  };
  std::vector<Slot> slots_;
};

// The overlaps between `runs` and with the directory, which ends at
// `directory_end`, and the bytes that none of them covers. Each run is
// compared with the one reaching furthest among those that start before it,
// so an overlap is reported once; runs come mostly in order, which the sort
// finds at little cost.
void Sweep(std::vector<DataRun> runs, std::int64_t directory_end, std::int64_t length,
           CheckReport& report) {
  std::sort(runs.begin(), runs.end(), [](const DataRun& a, const DataRun& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  std::int64_t covered_to = directory_end;
  std::optional<int> furthest;  // none: the directory
  for (const DataRun& run : runs) {
    if (run.offset < covered_to) {
      const std::int64_t end = std::min(run.end(), covered_to);
      report.overlaps.push_back({run.index, {}, furthest, {}, {run.offset, end - run.offset}});
    } else if (run.offset > covered_to) {
      report.uncovered.push_back({covered_to, run.offset - covered_to});
    }
    if (run.end() > covered_to) {
      covered_to = run.end();
      furthest = run.index;
    }
  }
  if (length > covered_to) report.uncovered.push_back({covered_to, length - covered_to});
  std::stable_sort(report.overlaps.begin(), report.overlaps.end(),
                   [](const Overlap& a, const Overlap& b) { return a.index < b.index; });
}

// The stored name of entry `n`, read again: only the entries that a finding
// names are kept by name.
Expected<std::string> NameOf(ArchiveReader& reader, int n) {
  auto facts = reader.Entry(n);
  if (!facts) return facts.error();
  return std::move(facts->entry.name);
}

// Fills in the names of the entries that the overlaps and replacements name.
std::optional<Error> NameFindings(ArchiveReader& reader, CheckReport& report) {
  auto fill = [&](int n, std::string& name) -> std::optional<Error> {
    auto read = NameOf(reader, n);
    if (!read) return read.error();
    name = std::move(*read);
    return std::nullopt;
  };
  for (Overlap& overlap : report.overlaps) {
    if (auto error = fill(overlap.index, overlap.name)) return error;
    if (overlap.other) {
      if (auto error = fill(*overlap.other, overlap.other_name)) return error;
    }
  }
  for (Replacement& replacement : report.replacements) {
    if (auto error = fill(replacement.replaced, replacement.replaced_name)) return error;
  }
  return std::nullopt;
}

}  // namespace

Expected<CheckReport> CheckArchive(ArchiveReader& reader) {
  CheckReport report;
  report.length = reader.Length();
  if (report.length == 0) {
    report.empty = true;
    return report;
  }
  report.entries = reader.EntryCount();

  std::vector<DataRun> runs;
  runs.reserve(static_cast<std::size_t>(report.entries));
  WriterTable writers(static_cast<std::size_t>(report.entries));
  for (int n = 0; n < report.entries; ++n) {
    auto facts = reader.Entry(n);
    if (!facts) return facts.error();
    if (facts->cut && !report.cut_from) report.cut_from = n;
    if (facts->stop) {
      report.stop = std::move(*facts);
      break;
    }
    if (facts->zero_filled() > 0) {
      report.zero_filled.push_back({n, facts->entry.name, facts->zero_filled()});
    }
    if (facts->data.stored > 0) runs.push_back({facts->entry.offset, facts->data.stored, n});
    if (const auto replaced = writers.Write(*facts->file_name, n)) {
      report.replacements.push_back({n, facts->entry.name, *replaced, {}, *facts->file_name});
    }
  }

  const std::int64_t directory_end = std::min(report.length, layout::EntryOffset(report.entries));
  Sweep(std::move(runs), directory_end, report.length, report);
  if (auto error = NameFindings(reader, report)) return *error;
  return report;
}

}  // namespace qorun::qopack
