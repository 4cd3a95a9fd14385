/*
 * Registers the subcommand and, when it is chosen, passes RunEdit a callback that finds the one
 * entry, obtains its new stored name and returns the parts with that name put in. A failure in
 * either lookup is returned before any parts are changed.
 */
#include "qopack/rename_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "format/resource_writer.h"
#include "qopack/archive_edit.h"

namespace qorun::qopack {

void AddRenameCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::string member;
    std::string name;
  };
  // The action's copy of this pointer keeps the fields alive after this function returns, for the
  // parser to fill and the action to read.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand("rename", "Give one entry of an archive a new name");
  command->footer(
      "MEMBER is a name (as qorun folds it, any case), a glob or @N, and must select one "
      "entry. It is stored under the DOS form of NEWNAME, which no other entry may have; its "
      "data stay where they are. ARCHIVE is replaced only once the new one is complete.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to change")->required();
  command->add_option("MEMBER", arguments->member, "The entry to rename")->required();
  command->add_option("NEWNAME", arguments->name, "Its new name")->required();
  RunWhenChosen(*command, action, [arguments] {
    return RunEdit(
        arguments->archive,
        [&](ArchiveEdit& edit) -> Expected<ResourceParts> {
          auto entry = edit.SelectOne(arguments->member);
          if (!entry) return entry.error();
          auto stored = edit.NewName(arguments->name, arguments->name, *entry);
          if (!stored) return stored.error();
          ResourceParts parts = edit.parts();
          // Takes over the name field alone; assigning all of the fresh fields would overwrite the
          // offset and size that lead to the entry's data.
          parts.entries[*entry].fields.name_field = EntryFields(*stored).name_field;
          return parts;
        },
        std::cerr);
  });
}

}  // namespace qorun::qopack
