#include "qopack/archive_check.h"

#include <algorithm>
#include <unordered_map>

namespace qorun::qopack {
namespace {

struct DataRun {
  ByteRun bytes;
  int index = 0;
  std::int64_t end() const { return bytes.offset + bytes.size; }
};

// The overlaps between `runs` and with the directory, which ends at
// `directory_end`, and the bytes that none of them covers. Each run is
// compared with the one reaching furthest among those that start before it,
// so an overlap is reported once, and the work is n log n.
void Sweep(std::vector<DataRun> runs, std::int64_t directory_end, std::int64_t length,
           const std::vector<std::string>& names, CheckReport& report) {
  std::sort(runs.begin(), runs.end(), [](const DataRun& a, const DataRun& b) {
    return a.bytes.offset != b.bytes.offset ? a.bytes.offset < b.bytes.offset : a.index < b.index;
  });
  std::int64_t covered_to = directory_end;
  std::optional<int> furthest;  // none: the directory
  for (const DataRun& run : runs) {
    if (run.bytes.offset < covered_to) {
      const std::int64_t end = std::min(run.end(), covered_to);
      const auto idx = static_cast<std::size_t>(run.index);
      report.overlaps.push_back(
          {run.index,
           names[idx],
           furthest,
           furthest ? names[static_cast<std::size_t>(*furthest)] : std::string(),
           {run.bytes.offset, end - run.bytes.offset}});
    } else if (run.bytes.offset > covered_to) {
      report.uncovered.push_back({covered_to, run.bytes.offset - covered_to});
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
  std::vector<std::string> names;                  // of the entries reached, by index
  std::unordered_map<std::string, int> writer_of;  // file name -> the entry that last wrote it
  for (int n = 0; n < report.entries; ++n) {
    auto facts = reader.Entry(n);
    if (!facts) return facts.error();
    if (facts->cut && !report.cut_from) report.cut_from = n;
    if (facts->stop) {
      report.stop = std::move(*facts);
      break;
    }
    const std::string& name = names.emplace_back(facts->entry.name);
    if (facts->data.zero_filled > 0)
      report.zero_filled.push_back({n, name, facts->data.zero_filled});
    if (facts->data.from_file > 0)
      runs.push_back({{facts->entry.offset, facts->data.from_file}, n});
    const auto [it, first] = writer_of.try_emplace(*facts->file_name, n);
    if (!first) {
      report.replacements.push_back(
          {n, name, it->second, names[static_cast<std::size_t>(it->second)], *facts->file_name});
      it->second = n;
    }
  }

  const std::int64_t directory_end = std::min(report.length, layout::EntryOffset(report.entries));
  Sweep(std::move(runs), directory_end, report.length, names, report);
  return report;
}

}  // namespace qorun::qopack
