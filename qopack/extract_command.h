#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qopack/command.h"

namespace qorun::qopack {

// `qopack extract ARCHIVE [-C DIR] [-k] [-O] [-v] [--case=...] [MEMBER...]`
void AddExtractCommand(CLI::App& app, Action& action);

// The letter case of the names that extract writes.
enum class NameCase {
  kUpper,   // as qorun writes them
  kLower,   // the same, lower-cased
  kStored,  // the name as stored in the archive
};

struct ExtractRequest {
  std::string archive;
  std::string directory = ".";
  bool keep = false;       // leave existing files as they are
  bool to_stdout = false;  // write the bytes to `out` instead
  bool verbose = false;    // name each file written
  NameCase name_case = NameCase::kUpper;
  std::vector<std::string> members;  // none: every entry
};

// Writes the chosen entries, in archive order, into the directory (or to
// `out`) with exactly the bytes that qorun writes for them. An entry that
// qorun refuses, a member that chooses nothing and a file that cannot be
// written are reported on `errors` and the rest go on. Returns 0 when every
// chosen entry was written from the archive's bytes alone; 1 when something
// was skipped, failed or extracted as zeros; 2 for a malformed member.
int ExtractArchive(const ExtractRequest& request, std::ostream& out, std::ostream& errors,
                   bool show_progress);

}  // namespace qorun::qopack
