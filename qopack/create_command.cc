#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "host/archive_writing.h"
#include "qopack/commands.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

struct CreateRequest {
  std::string archive;
  std::vector<std::string> files;
  std::optional<std::string> list;  // -T: a file that names more files
  bool null = false;                // --null: its names end with NUL, not a newline
  bool recursive = false;
};

// The names that the list file `path` ("-": standard input) holds, one a
// line or, with `null`, each ended by a NUL; empty ones are skipped.
Expected<std::vector<std::string>> ListedFiles(const std::string& archive, const std::string& path,
                                               bool null) {
  host::ArchiveInputs input(archive);
  auto bytes = input.AddFile(path, host::Dash::kStandardInput);
  if (!bytes) return bytes.error();
  std::string text(static_cast<std::size_t>(bytes->size), '\0');
  auto read = ReadFully(*bytes->file, bytes->offset, std::as_writable_bytes(std::span(text)));
  if (!read) return host::FileError(path, read.failure());
  text.resize(*read);
  std::vector<std::string> names;
  const char end = null ? '\0' : '\n';
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t stop = std::min(text.find(end, start), text.size());
    if (stop > start) names.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return names;
}

// Stores the files that `request` names in a new resource file, each under
// the DOS form of its file name, in the order given, a directory's regular
// files in its place. The archive appears only when complete; on a failure
// an existing one stays as it was. Returns the exit status; what went wrong
// goes to `errors`.
int CreateArchive(const CreateRequest& request, std::ostream& errors) {
  std::vector<std::string> named = request.files;
  if (request.list == "-" && std::find(named.begin(), named.end(), "-") != named.end()) {
    return ReportError(errors, Refused("-", "standard input is both LIST and a FILE"));
  }
  if (request.list) {
    auto listed = ListedFiles(request.archive, *request.list, request.null);
    if (!listed) return ReportError(errors, listed.error());
    named.insert(named.end(), listed->begin(), listed->end());
  }
  std::vector<host::NewArchiveFile> files;
  for (const std::string& path : named) {
    if (path == "-" || !host::IsDirectory(path)) {
      files.push_back({.path = path});
      continue;
    }
    auto inside = host::RegularFilesIn(
        path, request.recursive ? host::Recursion::kSubdirectories : host::Recursion::kTopLevel);
    if (!inside) return ReportError(errors, inside.error());
    for (std::string& file : *inside) files.push_back({.path = std::move(file)});
  }
  if (files.empty()) return ReportError(errors, Refused(request.archive, "no files to store"));
  const auto failed = host::CreateArchive(request.archive, files, host::Dash::kStandardInput);
  return failed ? ReportError(errors, *failed) : 0;
}

}  // namespace

void AddCreateCommand(CLI::App& app, Action& action) {
  auto request = std::make_shared<CreateRequest>();
  CLI::App* command =
      app.add_subcommand("create", "Build an archive that stores the files under their DOS names");
  command->footer(
      "Each FILE is stored under its DOS name (upper case, 8.3), in the order given; a "
      "directory gives its regular files, sorted by name. FILE - is standard input, and so is a "
      "pipe: read to its end. ARCHIVE is replaced only once the new one is complete.");
  command->add_option("ARCHIVE", request->archive, "The resource file to write")->required();
  command->add_option("FILE", request->files, "The files or directories to store");
  command->add_option("-T,--files-from", request->list, "Store the files that LIST names too")
      ->option_text("LIST");
  command->add_flag("--null", request->null, "The names in LIST end with NUL, not a newline");
  command->add_flag("-r,--recursive", request->recursive,
                    "Take the files of a directory's subdirectories too");
  command->parse_complete_callback([request] {
    if (request->files.empty() && !request->list) {
      throw CLI::RequiredError("FILE");
    }
  });
  RunWhenChosen(*command, action, [request] { return CreateArchive(*request, std::cerr); });
}

}  // namespace qorun::qopack
