// add, remove, rename and replace: the edits of an archive in place.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "format/entry_facts.h"
#include "format/resource_parts.h"
#include "format/resource_writer.h"
#include "host/archive_writing.h"
#include "host/posix_input_file.h"
#include "host/replacement_file.h"
#include "qopack/archive_reader.h"
#include "qopack/commands.h"
#include "qopack/member_selection.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

// One edit of an archive: the archive taken apart, its parts changed with
// the help of the calls below, and written anew in its place by Commit, with
// a growing directory making room for itself. Every entry that the edit does
// not touch keeps its fields (its offset aside, where its data move) and the
// bytes that qorun extracts from it; refusals are those of `qopack create`.
class ArchiveEdit {
 public:
  // Opens the archive at `path` and takes it apart.
  static Expected<std::unique_ptr<ArchiveEdit>> Open(const std::string& path) {
    std::unique_ptr<ArchiveEdit> edit(new ArchiveEdit(path));
    auto opened = OpenArchive(path);
    if (!opened) return opened.error();
    edit->file_ = std::move(*opened);
    ResourceFile resource(*edit->file_);
    auto parts = ReadResourceParts(resource);
    if (!parts) return host::FileError(path, parts.failure());
    edit->parts_ = std::move(*parts);
    edit->entries_.reserve(edit->parts_.entries.size());
    for (const EntryPart& entry : edit->parts_.entries) {
      edit->entries_.push_back(entry.fields.Entry());
    }
    return edit;
  }

  const ResourceParts& parts() const { return parts_; }

  // The entries that `members` select, as `qopack extract` selects them, in
  // order; an error when some member selects none.
  Expected<std::vector<std::size_t>> Select(const std::vector<std::string>& members) const {
    auto selection = MemberSelection::Parse(members);
    if (!selection) return selection.error();
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (selection->Chooses(FactsOf(static_cast<int>(i), entries_[i], parts_.length))) {
        selected.push_back(i);
      }
    }
    if (const auto unmatched = selection->Unmatched(); !unmatched.empty()) {
      return Refused(unmatched.front(), "not in the archive", ErrorCode::kNoSuchEntry);
    }
    return selected;
  }

  // The one entry that `member` selects; an error when it selects none or
  // more than one.
  Expected<std::size_t> SelectOne(const std::string& member) const {
    auto selected = Select({member});
    if (!selected) return selected.error();
    if (selected->size() > 1) {
      return Refused(path_, "'" + member + "' matches " + std::to_string(selected->size()) +
                                " entries; name one as @N");
    }
    return selected->front();
  }

  // The name under which `name` is stored, as `create` stores a file of that
  // name; an error about `subject` when qorun would refuse it, or when it is
  // taken by an entry of the archive other than `renamed`, or by a name that
  // NewName gave before.
  Expected<std::string> NewName(const std::string& name, const std::string& subject,
                                std::optional<std::size_t> renamed = std::nullopt) {
    auto stored = host::NewEntryName(name, subject);
    if (!stored) return stored;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const auto created = EntryFileName(entries_[i].name);
      if (i != renamed && created && *created == *stored) {
        return Refused(path_,
                       "entry " + std::to_string(i) + " is stored as " + *stored + " already");
      }
    }
    if (std::find(taken_.begin(), taken_.end(), *stored) != taken_.end()) {
      return Refused(subject, "another file would be stored as " + *stored + " too");
    }
    taken_.push_back(*stored);
    return stored;
  }

  // New data from the file at `path` ("-": standard input); the archive
  // itself is refused.
  Expected<SourceBytes> NewData(const std::string& path) {
    return inputs_.AddFile(path, host::Dash::kStandardInput);
  }

  // Writes the archive that `edited` make in place of the old one; gives the
  // exit status.
  int Commit(const ResourceParts& edited, std::ostream& errors) {
    auto failed = host::WriteRebuiltArchive(edited, Placement::kMakeRoom, path_, &inputs_);
    return failed ? ReportError(errors, *failed) : 0;
  }

 private:
  explicit ArchiveEdit(std::string path) : path_(std::move(path)), inputs_(path_) {}

  std::string path_;
  std::unique_ptr<host::PosixInputFile> file_;
  ResourceParts parts_;
  std::vector<DirectoryEntry> entries_;  // as they were
  std::vector<std::string> taken_;       // names given to NewName
  host::ArchiveInputs inputs_;           // the new data
};

// The parts that an edit leaves of the archive, or why it is refused.
using Edit = std::function<Expected<ResourceParts>(ArchiveEdit&)>;

// Registers the edit `name`, which runs `edit` on ARCHIVE and writes the
// parts it gives in ARCHIVE's place; an error stops it with the archive as
// it was. The options behind ARCHIVE are the caller's to add.
CLI::App& AddEdit(CLI::App& app, Action& action, const char* name, const char* summary,
                  const std::string& footer, Edit edit) {
  auto archive = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(name, summary);
  command->footer(footer + " ARCHIVE is replaced only once the new one is complete.");
  command->add_option("ARCHIVE", *archive, "The resource file to change")->required();
  RunWhenChosen(*command, action, [archive, edit = std::move(edit)] {
    const host::EditLock lock(*archive);
    auto opened = ArchiveEdit::Open(*archive);
    if (!opened) return ReportError(std::cerr, opened.error());
    auto edited = edit(**opened);
    if (!edited) return ReportError(std::cerr, edited.error());
    return (*opened)->Commit(*edited, std::cerr);
  });
  return *command;
}

constexpr const char* kMemberIs =
    "is a name (as qorun folds it, any case), a glob or @N, and must select";

}  // namespace

void AddAddCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::vector<std::string> files;
    std::optional<std::string> name;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App& command = AddEdit(
      app, action, "add", "Store files in new entries of an archive",
      "Each FILE goes into a new entry behind the others, under its DOS name (upper case, 8.3) "
      "or the DOS form of NAME; every other entry stays as it was. FILE - is standard input, "
      "read to its end.",
      [arguments](ArchiveEdit& edit) -> Expected<ResourceParts> {
        ResourceParts parts = edit.parts();
        for (const std::string& file : arguments->files) {
          const std::string name =
              arguments->name.value_or(std::filesystem::path(file).filename().string());
          auto stored = edit.NewName(name, arguments->name ? name : file);
          if (!stored) return stored.error();
          auto data = edit.NewData(file);
          if (!data) return data.error();
          parts.entries.push_back({.fields = EntryFields(*stored), .data = *data, .changed = true});
        }
        return parts;
      });
  command.add_option("FILE", arguments->files, "The files to store")->required();
  command.add_option("--as", arguments->name, "Store the one FILE under NAME")->option_text("NAME");
  command.parse_complete_callback([arguments] {
    if (arguments->name && arguments->files.size() != 1) {
      throw CLI::ValidationError("--as", "names one FILE only");
    }
  });
}

void AddRemoveCommand(CLI::App& app, Action& action) {
  auto members = std::make_shared<std::vector<std::string>>();
  CLI::App& command = AddEdit(
      app, action, "remove", "Remove entries from an archive",
      std::string("Each MEMBER ") + kMemberIs +
          " at least one entry. The other entries keep their order, fields and bytes; bytes "
          "that only removed entries held are cleared.",
      [members](ArchiveEdit& edit) -> Expected<ResourceParts> {
        auto removed = edit.Select(*members);
        if (!removed) return removed.error();
        ResourceParts parts = edit.parts();
        for (auto it = removed->rbegin(); it != removed->rend(); ++it) {
          parts.entries.erase(parts.entries.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        return parts;
      });
  command.add_option("MEMBER", *members, "The entries to remove")->required();
}

void AddRenameCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string member;
    std::string name;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App& command = AddEdit(
      app, action, "rename", "Give one entry of an archive a new name",
      std::string("MEMBER ") + kMemberIs +
          " one entry. It is stored under the DOS form of NEWNAME, which no other entry may "
          "have; its data stay where they are.",
      [arguments](ArchiveEdit& edit) -> Expected<ResourceParts> {
        auto entry = edit.SelectOne(arguments->member);
        if (!entry) return entry.error();
        auto stored = edit.NewName(arguments->name, arguments->name, *entry);
        if (!stored) return stored.error();
        ResourceParts parts = edit.parts();
        parts.entries[*entry].fields.name_field = EntryFields(*stored).name_field;
        return parts;
      });
  command.add_option("MEMBER", arguments->member, "The entry to rename")->required();
  command.add_option("NEWNAME", arguments->name, "Its new name")->required();
}

void AddReplaceCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string member;
    std::string file;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App& command =
      AddEdit(app, action, "replace", "Give one entry of an archive the bytes of a file",
              std::string("MEMBER ") + kMemberIs +
                  " one entry. Its name and place in the directory stay; its data go behind the "
                  "others.",
              [arguments](ArchiveEdit& edit) -> Expected<ResourceParts> {
                auto entry = edit.SelectOne(arguments->member);
                if (!entry) return entry.error();
                auto data = edit.NewData(arguments->file);
                if (!data) return data.error();
                ResourceParts parts = edit.parts();
                parts.entries[*entry].data = *data;
                parts.entries[*entry].changed = true;
                return parts;
              });
  command.add_option("MEMBER", arguments->member, "The entry to replace")->required();
  command.add_option("FILE", arguments->file, "The file with the new bytes")->required();
}

}  // namespace qorun::qopack
