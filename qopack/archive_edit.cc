/*
 * Changes an archive by taking it apart, handing it to a callback and writing the result over the
 * old file. RunEdit drives this: it opens the archive, runs the callback and commits only if both
 * succeeded. The callback finds entries by Select or SelectOne and has new names and files vetted
 * by NewName and NewData, which compare them with the archive as it was when Open read it.
 */
#include "qopack/archive_edit.h"

#include <algorithm>

#include "format/entry_facts.h"
#include "format/resource_writer.h"
#include "host/replacement_file.h"
#include "qopack/archive_reader.h"
#include "qopack/member_selection.h"
#include "qopack/rebuilt_archive.h"

namespace qorun::qopack {
namespace {

std::vector<DirectoryEntry> EntriesOf(const ResourceParts& parts) {
  std::vector<DirectoryEntry> entries;
  entries.reserve(parts.entries.size());
  for (const EntryPart& entry : parts.entries) entries.push_back(entry.fields.Entry());
  return entries;
}

}  // namespace

int RunEdit(const std::string& archive,
            const std::function<std::optional<Error>(ArchiveEdit&)>& edit, std::ostream& errors) {
  // Declared first, so it is held while the archive is read, edited and written, and is released
  // last, on the error returns too.
  const host::EditLock lock(archive);
  auto opened = ArchiveEdit::Open(archive);
  if (!opened) return ReportError(errors, opened.error());
  if (auto error = edit(**opened)) return ReportError(errors, *error);
  return (*opened)->Commit(errors);
}

Expected<std::unique_ptr<ArchiveEdit>> ArchiveEdit::Open(const std::string& path) {
  std::unique_ptr<ArchiveEdit> edit(new ArchiveEdit(path));
  auto opened = host::PosixInputFile::Open(path);
  if (!opened) return FileError(path, opened.failure());
  edit->file_ = std::move(*opened);
  ResourceFile resource(*edit->file_);
  auto parts = ReadResourceParts(resource);
  if (!parts) return FileError(path, parts.failure());
  edit->parts_ = std::move(*parts);
  edit->entries_ = EntriesOf(edit->parts_);
  return edit;
}

Expected<std::vector<std::size_t>> ArchiveEdit::Select(
    const std::vector<std::string>& members) const {
  auto selection = MemberSelection::Parse(members);
  if (!selection) return selection.error();
  std::vector<std::size_t> selected;
  // Walking the entries rather than the members gives ascending indices without duplicates:
  // members that match entries 3, 1 and 3 again give {1, 3}.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (selection->Chooses(FactsOf(static_cast<int>(i), entries_[i], parts_.length))) {
      selected.push_back(i);
    }
  }
  // Asked only after each entry has been offered to Chooses; an earlier answer could name a member
  // that a later entry matches.
  if (const auto unmatched = selection->Unmatched(); !unmatched.empty()) {
    return Error{unmatched.front(), "not in the archive"};
  }
  return selected;
}

Expected<std::size_t> ArchiveEdit::SelectOne(const std::string& member) const {
  auto selected = Select({member});
  if (!selected) return selected.error();
  if (selected->size() > 1) {
    return Error{path_, "'" + member + "' matches " + std::to_string(selected->size()) +
                            " entries; name one as @N"};
  }
  // Select has already failed for a member without a match, so there is a first element.
  return selected->front();
}

Expected<std::string> ArchiveEdit::NewName(const std::string& name, const std::string& subject,
                                           std::optional<std::size_t> renamed) {
  const auto stored = StoredName(name);
  if (!stored) return Error{subject, "not a name that qorun can write (DOS 8.3 names only)"};
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto created = EntryFileName(entries_[i].name);
    // Without `renamed` the first test holds for each `i`, so all entries count. An entry that
    // yields no file name cannot clash.
    if (i != renamed && created && *created == *stored) {
      return Error{path_, "entry " + std::to_string(i) + " is stored as " + *stored + " already"};
    }
  }
  if (std::find(taken_.begin(), taken_.end(), *stored) != taken_.end()) {
    return Error{subject, "another file would be stored as " + *stored + " too"};
  }
  // Recorded only once both checks have passed, so a refused name does not block a later call.
  taken_.push_back(*stored);
  return *stored;
}

Expected<SourceBytes> ArchiveEdit::NewData(const std::string& path) {
  auto added = inputs_.Add(path);
  if (!added) return FileError(path, added.failure());
  // Compares the opened files, not the paths, since one file can be reached by several paths.
  if (inputs_.IdentityOf(**added) == file_->identity()) return Error{path, "is the archive itself"};
  return SourceBytes{*added, 0, (*added)->Length()};
}

int ArchiveEdit::Commit(std::ostream& errors) {
  return WriteRebuiltArchive(parts_, Placement::kMakeRoom, path_, errors);
}

}  // namespace qorun::qopack
