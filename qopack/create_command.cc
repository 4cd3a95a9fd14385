#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "format/resource_rebuild.h"
#include "format/resource_writer.h"
#include "host/on_demand_input_files.h"
#include "host/posix_input_file.h"
#include "qopack/archive_writing.h"
#include "qopack/commands.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

// Stores `inputs` in a new resource file at `archive`, each under the DOS
// form of its file name, in the order given. The archive appears only when
// complete; on a failure an existing one stays as it was. Returns the exit
// status; what went wrong goes to `errors`.
int CreateArchive(const std::string& archive, const std::vector<std::string>& inputs,
                  std::ostream& errors) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = host::IdentityOf(archive);

  // Every input is looked at before anything is written; each is opened
  // again only when its turn comes, so that any number of them can be packed.
  host::OnDemandInputFiles sources;
  std::vector<NewFile> files;
  std::vector<KeptLength> kept;
  std::map<std::string, const std::string*> input_of;  // stored name -> input
  for (const std::string& input : inputs) {
    const std::string host_name = std::filesystem::path(input).filename().string();
    const auto name = NewEntryName(host_name, input);
    if (!name) return ReportError(errors, name.error());
    if (const auto [it, added] = input_of.emplace(*name, &input); !added) {
      return ReportError(
          errors, Refused("", *it->second + " and " + input + " would both be stored as " + *name));
    }
    auto source = sources.Add(input);
    if (!source) return ReportError(errors, host::FileError(input, source.failure()));
    if (archive_identity && sources.IdentityOf(**source) == *archive_identity) {
      return ReportError(errors, Refused(input, "is the archive itself"));
    }
    files.push_back({*name, {*source, 0, (*source)->Length()}});
    kept.push_back({input, (*source)->Length()});
  }
  return WriteRebuiltArchive(NewResourceParts(files), Placement::kCompact, archive, errors, kept);
}

}  // namespace

void AddCreateCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::vector<std::string> files;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command =
      app.add_subcommand("create", "Build an archive that stores the files under their DOS names");
  command->footer(
      "Each FILE is stored under its DOS name (upper case, 8.3), in the order given. ARCHIVE "
      "is replaced only once the new one is complete.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to write")->required();
  command->add_option("FILE", arguments->files, "The files to store")->required();
  RunWhenChosen(*command, action, [arguments] {
    return CreateArchive(arguments->archive, arguments->files, std::cerr);
  });
}

}  // namespace qorun::qopack
