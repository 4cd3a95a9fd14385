/*
 * Registers the `add` subcommand, whose parsed arguments an edit callback reads once the command
 * is chosen. The callback appends one entry per FILE to the archive's parts and returns them to
 * RunEdit; the first file that fails returns its error instead, so no partial list comes back.
 */
#include "qopack/add_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "format/resource_writer.h"
#include "qopack/archive_edit.h"

namespace qorun::qopack {

void AddAddCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::vector<std::string> files;
    std::optional<std::string> name;
  };
  // Shared because CLI11 fills these fields only after this function has returned; the copies in
  // the lambdas keep them alive until then.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand("add", "Store files in new entries of an archive");
  command->footer(
      "Each FILE goes into a new entry behind the others, under its DOS name (upper case, 8.3) "
      "or the DOS form of NAME; every other entry stays as it was. ARCHIVE is replaced only "
      "once the new one is complete.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to change")->required();
  command->add_option("FILE", arguments->files, "The files to store")->required();
  command->add_option("--as", arguments->name, "Store the one FILE under NAME")
      ->option_text("NAME");
  command->parse_complete_callback([arguments] {
    // With --as, two FILEs would compete for one NAME, so `--as X a b` is refused as a usage
    // error.
    if (arguments->name && arguments->files.size() != 1) {
      throw CLI::ValidationError("--as", "names one FILE only");
    }
  });
  RunWhenChosen(*command, action, [arguments] {
    return RunEdit(
        arguments->archive,
        [&](ArchiveEdit& edit) -> Expected<ResourceParts> {
          ResourceParts parts = edit.parts();
          for (const std::string& file : arguments->files) {
            // Without --as the directories are dropped: `docs/readme.txt` is named from
            // `readme.txt`.
            const std::string name =
                arguments->name.value_or(std::filesystem::path(file).filename().string());
            auto stored = edit.NewName(name, arguments->name ? name : file);
            if (!stored) return stored.error();
            auto data = edit.NewData(file);
            if (!data) return data.error();
            parts.entries.push_back(
                {.fields = EntryFields(*stored), .data = *data, .changed = true});
          }
          return parts;
        },
        std::cerr);
  });
}

}  // namespace qorun::qopack
