#include "format/archive_check.h"

#include <algorithm>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>

namespace qorun {
namespace {

// The stored data of one entry, as far as they lie in the file.
struct DataRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  int index = 0;
  std::int64_t end() const { return offset + size; }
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

// Fills in the names of the entries that the overlaps and replacements name,
// read again: only the entries that a finding names are kept by name.
Status NameFindings(ArchiveEntries& entries, CheckReport& report) {
  auto fill = [&](int n, std::string& name) -> Status {
    auto facts = entries.Entry(n);
    if (!facts) return facts.failure();
    name = std::move(facts->entry.name);
    return {};
  };
  for (Overlap& overlap : report.overlaps) {
    if (auto named = fill(overlap.index, overlap.name); !named) return named;
    if (overlap.other) {
      if (auto named = fill(*overlap.other, overlap.other_name); !named) return named;
    }
  }
  for (Replacement& replacement : report.replacements) {
    if (auto named = fill(replacement.replaced, replacement.replaced_name); !named) return named;
  }
  return {};
}

}  // namespace

Result<ArchiveEntries> ArchiveEntries::Open(InputFile& file) {
  ArchiveEntries entries(file);
  if (entries.length_ == 0) return entries;
  const auto count = entries.resource_.ReadEntryCount();
  if (!count) return count.failure();
  entries.count_ = std::max<int>(*count, 0);
  return entries;
}

Result<EntryFacts> ArchiveEntries::Entry(int n) {
  auto entry = resource_.ReadDirectoryEntry(n);
  if (!entry) return entry.failure();
  return FactsOf(n, std::move(*entry), length_);
}

std::string_view VerdictOf(const CheckReport& report) {
  if (report.empty) return "empty";
  if (report.stop) return "stops";
  if (!report.Sound()) return "truncated";
  return "ok";
}

Result<CheckReport> CheckArchive(ArchiveEntries& entries) {
  CheckReport report;
  report.length = entries.Length();
  if (report.length == 0) {
    report.empty = true;
    return report;
  }
  report.entries = entries.EntryCount();

  std::vector<DataRun> runs;
  runs.reserve(static_cast<std::size_t>(report.entries));
  // The entry that last wrote each file name. Its nodes come from one arena:
  // no allocation of its own per entry.
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::unordered_map<std::pmr::string, int> writers(&arena);
  writers.reserve(static_cast<std::size_t>(report.entries));
  for (int n = 0; n < report.entries; ++n) {
    auto facts = entries.Entry(n);
    if (!facts) return facts.failure();
    if (facts->cut && !report.cut_from) report.cut_from = n;
    if (facts->stop) {
      report.stop = std::move(*facts);
      break;
    }
    if (facts->zero_filled() > 0) {
      report.zero_filled.push_back({n, facts->entry.name, facts->zero_filled()});
    }
    if (facts->data.stored > 0) runs.push_back({facts->entry.offset, facts->data.stored, n});
    if (const auto [writer, first] =
            writers.try_emplace(std::pmr::string(*facts->file_name, &arena), n);
        !first) {
      report.replacements.push_back(
          {n, facts->entry.name, std::exchange(writer->second, n), {}, *facts->file_name});
    }
  }

  const std::int64_t directory_end = std::min(report.length, layout::EntryOffset(report.entries));
  Sweep(std::move(runs), directory_end, report.length, report);
  if (auto named = NameFindings(entries, report); !named) return named.failure();
  return report;
}

}  // namespace qorun
