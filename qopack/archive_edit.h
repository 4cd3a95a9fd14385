#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format/resource_parts.h"
#include "host/on_demand_input_files.h"
#include "host/posix_input_file.h"
#include "qopack/messages.h"
#include "qopack/rebuilt_archive.h"

namespace qorun::qopack {

// Runs `edit` on the archive at `archive` and writes the parts it gives in
// its place; an error that `edit` gives stops it with the archive as it was.
// Gives the exit status; what went wrong goes to `errors`.
class ArchiveEdit;
int RunEdit(const std::string& archive,
            const std::function<Expected<ResourceParts>(ArchiveEdit&)>& edit, std::ostream& errors);

// One edit of an archive: the archive taken apart, its parts changed with
// the help of the calls below, and written anew in its place by Commit, with a growing
// directory making room for itself. Every entry that the edit does not touch
// keeps its fields (its offset aside, where its data move) and the bytes that
// qorun extracts from it; refusals are those of `qopack create`.
class ArchiveEdit {
 public:
  // Opens the archive at `path` and takes it apart.
  static Expected<std::unique_ptr<ArchiveEdit>> Open(const std::string& path);

  const ResourceParts& parts() const { return parts_; }

  // The entries that `members` select, as `qopack extract` selects them, in
  // order; an error when some member selects none.
  Expected<std::vector<std::size_t>> Select(const std::vector<std::string>& members) const;
  // The one entry that `member` selects; an error when it selects none or
  // more than one.
  Expected<std::size_t> SelectOne(const std::string& member) const;

  // The name under which `name` is stored, as `create` stores a file of that
  // name; an error about `subject` when qorun would refuse it, or when it is
  // taken by an entry of the archive other than `renamed`, or by a name that
  // NewName gave before.
  Expected<std::string> NewName(const std::string& name, const std::string& subject,
                                std::optional<std::size_t> renamed = std::nullopt);

  // New data from the file at `path`; the archive itself is refused.
  Expected<SourceBytes> NewData(const std::string& path);

  // Writes the archive that `edited` make in place of the old one; gives the
  // exit status.
  int Commit(const ResourceParts& edited, std::ostream& errors);

 private:
  explicit ArchiveEdit(std::string path) : path_(std::move(path)) {}

  std::string path_;
  std::unique_ptr<host::PosixInputFile> file_;
  ResourceParts parts_;
  std::vector<DirectoryEntry> entries_;  // as they were
  std::vector<std::string> taken_;       // names given to NewName
  host::OnDemandInputFiles inputs_;
  std::vector<KeptLength> kept_;  // the new data's files
};

}  // namespace qorun::qopack
