/*
 * Registers the `replace` subcommand, whose callback describes one edit: it picks the single
 * entry, loads the new bytes and hands RunEdit a ResourceParts in which that entry alone is
 * changed. RunEdit is also given the archive's path and std::cerr.
 */
#include "qopack/replace_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "qopack/archive_edit.h"

namespace qorun::qopack {

void AddReplaceCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::string member;
    std::string file;
  };
  // Shared with the callback, which runs after this function has returned; CLI11 keeps references
  // to these strings and fills them while parsing.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command =
      app.add_subcommand("replace", "Give one entry of an archive the bytes of a file");
  command->footer(
      "MEMBER is a name (as qorun folds it, any case), a glob or @N, and must select one "
      "entry. Its name and place in the directory stay; its data go behind the others. "
      "ARCHIVE is replaced only once the new one is complete.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to change")->required();
  command->add_option("MEMBER", arguments->member, "The entry to replace")->required();
  command->add_option("FILE", arguments->file, "The file with the new bytes")->required();
  RunWhenChosen(*command, action, [arguments] {
    return RunEdit(
        arguments->archive,
        [&](ArchiveEdit& edit) -> Expected<ResourceParts> {
          // An error in either step returns before any part is changed.
          auto entry = edit.SelectOne(arguments->member);
          if (!entry) return entry.error();
          auto data = edit.NewData(arguments->file);
          if (!data) return data.error();
          ResourceParts parts = edit.parts();
          EntryPart& part = parts.entries[*entry];
          part.data = *data;
          part.changed = true;
          return parts;
        },
        std::cerr);
  });
}

}  // namespace qorun::qopack
