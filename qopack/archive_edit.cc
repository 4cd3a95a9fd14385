#include "qopack/archive_edit.h"

#include <algorithm>

#include "extractor/entry_extraction.h"
#include "extractor/resource_writer.h"
#include "qopack/member_selection.h"
#include "qopack/rebuilt_archive.h"

namespace qorun::qopack {
namespace {

std::vector<std::string> StoredNames(const ResourceParts& parts) {
  std::vector<std::string> names;
  names.reserve(parts.entries.size());
  for (const EntryPart& entry : parts.entries)
    names.push_back(NameFromField(entry.fields.name_field));
  return names;
}

}  // namespace

int RunEdit(const std::string& archive,
            const std::function<std::optional<Error>(ArchiveEdit&)>& edit, std::ostream& errors) {
  auto opened = ArchiveEdit::Open(archive);
  if (auto* error = std::get_if<Error>(&opened)) return ReportError(errors, *error);
  ArchiveEdit& opened_edit = *std::get<std::unique_ptr<ArchiveEdit>>(opened);
  if (auto error = edit(opened_edit)) return ReportError(errors, *error);
  return opened_edit.Commit(errors);
}

std::variant<std::unique_ptr<ArchiveEdit>, Error> ArchiveEdit::Open(const std::string& path) {
  std::unique_ptr<ArchiveEdit> edit(new ArchiveEdit(path));
  auto opened = platform::PosixInputFile::Open(path);
  if (!opened) return FileError(path, opened.failure());
  edit->file_ = std::move(*opened);
  ResourceFile resource(*edit->file_);
  auto parts = ReadResourceParts(resource);
  if (!parts) return FileError(path, parts.failure());
  edit->parts_ = std::move(*parts);
  edit->stored_names_ = StoredNames(edit->parts_);
  return edit;
}

std::variant<std::vector<std::size_t>, Error> ArchiveEdit::Select(const std::string& member) const {
  std::vector<std::size_t> selected = SelectMembers(member, stored_names_);
  if (selected.empty()) return Error{path_, "no entry matches '" + member + "'"};
  return selected;
}

std::variant<std::size_t, Error> ArchiveEdit::SelectOne(const std::string& member) const {
  auto selected = Select(member);
  if (auto* error = std::get_if<Error>(&selected)) return *error;
  const auto& entries = std::get<std::vector<std::size_t>>(selected);
  if (entries.size() > 1) {
    return Error{path_, "'" + member + "' matches " + std::to_string(entries.size()) +
                            " entries; name one as @N"};
  }
  return entries.front();
}

std::variant<std::string, Error> ArchiveEdit::NewName(const std::string& name,
                                                      const std::string& subject,
                                                      std::optional<std::size_t> renamed) {
  const auto stored = StoredName(name);
  if (!stored) return Error{subject, "not a name that qorun can write (DOS 8.3 names only)"};
  for (std::size_t i = 0; i < stored_names_.size(); ++i) {
    if (i != renamed && CreatedName(stored_names_[i]) == *stored) {
      return Error{path_, "entry " + std::to_string(i) + " is stored as " + *stored + " already"};
    }
  }
  if (std::find(taken_.begin(), taken_.end(), *stored) != taken_.end()) {
    return Error{subject, "another file would be stored as " + *stored + " too"};
  }
  taken_.push_back(*stored);
  return *stored;
}

std::variant<SourceBytes, Error> ArchiveEdit::NewData(const std::string& path) {
  auto added = inputs_.Add(path);
  if (!added) return FileError(path, added.failure());
  if (inputs_.IdentityOf(**added) == file_->identity()) return Error{path, "is the archive itself"};
  return SourceBytes{*added, 0, (*added)->Length()};
}

RawEntry ArchiveEdit::FieldsNamed(std::string_view name) {
  RawEntry fields{};
  std::copy_n(name.begin(), std::min(name.size(), fields.name_field.size()),
              reinterpret_cast<char*>(fields.name_field.data()));
  return fields;
}

int ArchiveEdit::Commit(std::ostream& errors) {
  return WriteRebuiltArchive(parts_, Placement::kKeepInPlace, path_, errors);
}

}  // namespace qorun::qopack
