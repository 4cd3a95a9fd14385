/*
 * Registers the subcommand and, when it is chosen, passes RunEdit a callback that resolves the
 * members to entry indexes and returns the archive's parts without those entries.
 */
#include "qopack/remove_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "qopack/archive_edit.h"

namespace qorun::qopack {

void AddRemoveCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::vector<std::string> members;
  };
  // Shared, because the options write into these fields during parsing and the action reads them
  // later, both after this function has returned.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand("remove", "Remove entries from an archive");
  command->footer(
      "Each MEMBER is a name (as qorun folds it, any case), a glob or @N, and must select at "
      "least one entry. The other entries keep their order, fields and bytes; bytes that only "
      "removed entries held are cleared. ARCHIVE is replaced only once the new one is "
      "complete.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to change")->required();
  command->add_option("MEMBER", arguments->members, "The entries to remove")->required();
  RunWhenChosen(*command, action, [arguments] {
    return RunEdit(
        arguments->archive,
        [&](ArchiveEdit& edit) -> Expected<ResourceParts> {
          auto removed = edit.Select(arguments->members);
          if (!removed) return removed.error();
          ResourceParts parts = edit.parts();
          auto& entries = parts.entries;
          // Erasing shifts later entries down, so the highest index goes first: for 1 and 3,
          // erasing 1 first would make 3 hit the old entry 4. This relies on ascending indexes
          // without duplicates.
          for (auto it = removed->rbegin(); it != removed->rend(); ++it) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*it));
          }
          return parts;
        },
        std::cerr);
  });
}

}  // namespace qorun::qopack
