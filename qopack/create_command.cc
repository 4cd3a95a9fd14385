#include "qopack/create_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "format/resource_writer.h"
#include "host/posix_input_file.h"
#include "host/replacement_file.h"
#include "qopack/error.h"

namespace qorun::qopack {

using host::PosixInputFile;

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

int CreateArchive(const std::string& archive, const std::vector<std::string>& inputs,
                  std::ostream& errors) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = host::IdentityOf(archive);

  // Every input is looked at before anything is written; each is opened
  // again only when its turn comes, so that any number of them can be packed.
  std::vector<PackedFile> files;
  std::map<std::string, const std::string*> input_of;  // stored name -> input
  for (const std::string& input : inputs) {
    const std::string host_name = std::filesystem::path(input).filename().string();
    const auto name = StoredName(host_name);
    if (!name) {
      return ReportError(errors, {input, "not a name that qorun can write (DOS 8.3 names only)"});
    }
    if (const auto [it, added] = input_of.emplace(*name, &input); !added) {
      return ReportError(errors,
                         {"", *it->second + " and " + input + " would both be stored as " + *name});
    }
    auto source = PosixInputFile::Open(input);
    if (!source) return ReportError(errors, FileError(input, source.failure()));
    if (archive_identity && (*source)->identity() == *archive_identity) {
      return ReportError(errors, {input, "is the archive itself"});
    }
    files.push_back({*name, (*source)->Length()});
  }
  if (auto problem = PackingProblem(files)) return ReportError(errors, {archive, *problem});

  auto replacement = host::ReplacementFile::Create(archive);
  if (!replacement) return ReportError(errors, FileError(archive, replacement.failure()));
  host::PosixOutputFile& out = (*replacement)->file();

  const std::string directory = EncodeDirectory(files);
  if (auto written = out.AppendBytes(std::as_bytes(std::span(directory))); !written) {
    return ReportError(errors, FileError(archive, written.failure()));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto source = PosixInputFile::Open(inputs[i]);
    if (!source) return ReportError(errors, FileError(inputs[i], source.failure()));
    if ((*source)->Length() != files[i].size) {
      return ReportError(errors, {inputs[i], "changed while packing"});
    }
    if (auto copied = out.AppendFrom(**source, 0, files[i].size); !copied) {
      return ReportError(errors, FileError(archive, copied.failure()));
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return ReportError(errors, FileError(archive, committed.failure()));
  }
  return 0;
}

}  // namespace qorun::qopack
