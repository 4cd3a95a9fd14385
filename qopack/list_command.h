#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qopack/command.h"
#include "qopack/digests.h"

namespace qorun::qopack {

// `qopack list [--json] [--hash=KIND,...] ARCHIVE`
void AddListCommand(CLI::App& app, Action& action);

struct ListRequest {
  std::string archive;
  bool json = false;
  std::vector<DigestKind> digests;  // taken over the bytes that qorun writes
};

// As text: one row per entry (number, name as stored, offset, size, the
// digests asked for), warnings where its data pass the end of the file, up to
// the first entry that qorun stops on, with the reason, and a count of the
// entries that qorun never reaches. As JSON Lines: one object per entry, every
// entry. Returns 1 when qorun would stop on some entry whatever the target
// directory holds, or on an error; else 0.
int ListArchive(const ListRequest& request, std::ostream& out, std::ostream& errors);

}  // namespace qorun::qopack
