/*
 * Writes a layout in one forward sweep, since the output can only be appended to. Runs are clipped
 * to the file and turned into start and stop boundaries sorted by position; each stretch between
 * boundaries then comes from the covering run with the highest index, or is zeros.
 */
#include "format/resource_layout.h"

#include <algorithm>
#include <set>

namespace qorun {
namespace {

// Where a run starts or stops being visible, in order of position.
struct Boundary {
  std::int64_t position;
  std::size_t run;
  bool starts;
};

}  // namespace

Status WriteLayout(const ResourceLayout& layout, OutputFile& out) {
  std::vector<Boundary> boundaries;
  for (std::size_t i = 0; i < layout.runs.size(); ++i) {
    const PlacedRun& run = layout.runs[i];
    const std::int64_t start = std::max<std::int64_t>(run.position, 0);
    const std::int64_t end =
        std::min(run.position + std::max<std::int64_t>(run.size, 0), layout.length);
    // An empty run would have its start and stop at one position, where their sorted order is not
    // fixed.
    if (start >= end) continue;
    boundaries.push_back({start, i, true});
    boundaries.push_back({end, i, false});
  }
  std::sort(boundaries.begin(), boundaries.end(),
            [](const Boundary& a, const Boundary& b) { return a.position < b.position; });

  // The runs covering the current position; the latest placed is on top.
  std::set<std::size_t> covering;
  std::int64_t written = 0;
  auto write_up_to = [&](std::int64_t end) -> Status {
    if (end <= written) return {};
    const std::int64_t count = end - written;
    if (covering.empty()) return out.AppendZeros(count);
    const PlacedRun& top = layout.runs[*covering.rbegin()];
    if (top.source == nullptr) return out.AppendZeros(count);
    // A run at position 10 with source offset 100 continues from 104 when 14 bytes are written.
    return out.AppendFrom(*top.source, top.source_offset + (written - top.position), count);
  };
  for (std::size_t i = 0; i < boundaries.size();) {
    const std::int64_t position = boundaries[i].position;
    // Must precede the changes to `covering`, which still describes the stretch before this
    // boundary.
    if (auto status = write_up_to(position); !status) return status;
    written = position;
    for (; i < boundaries.size() && boundaries[i].position == position; ++i) {
      if (boundaries[i].starts) {
        covering.insert(boundaries[i].run);
      } else {
        covering.erase(boundaries[i].run);
      }
    }
  }
  return write_up_to(layout.length);
}

}  // namespace qorun
