#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack check [--json] ARCHIVE...`
void AddCheckCommand(CLI::App& app, Action& action);

// Gives one verdict per archive, as text lines or as one JSON object per
// line: "ok" when qorun extracts every entry and every stored byte comes from
// the archive, else "empty", "stops" (the entry and the message) or
// "truncated" (the entries and how many bytes extract as zeros). Overlapping
// data, replaced files and bytes in no entry are warnings. Returns 0 when
// every archive is ok, else 1.
int CheckArchives(const std::vector<std::string>& archives, bool json, std::ostream& out,
                  std::ostream& errors);

}  // namespace qorun::qopack
