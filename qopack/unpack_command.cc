#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>

#include "format/entry_facts.h"
#include "format/resource_parts.h"
#include "host/output_directory.h"
#include "host/posix_input_file.h"
#include "qopack/archive_reader.h"
#include "qopack/commands.h"
#include "qopack/digests.h"
#include "qopack/manifest.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

constexpr std::string_view kUncoveredName = "uncovered.bin";

// A name that no DOS name can be: more than eight characters and no dot.
std::string UnnamedFileName(std::size_t entry) {
  std::string digits = std::to_string(entry);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "entry-" + digits;
}

// A name that means the same as JSON text and as a Linux file name.
bool IsPrintableAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Writes a new file `name` in `directory` from what `write` appends to it;
// gives the exit status, with what went wrong on `errors`.
template <typename Write>
int WriteNewFile(host::OutputDirectory& directory, const std::string& path, const std::string& name,
                 Write write, std::ostream& errors) {
  const std::string subject = path + "/" + name;
  // The directory was empty and every name is new: nothing is ever kept.
  auto created = directory.Create(name, host::OutputDirectory::Existing::kKeep, nullptr);
  if (!created) return ReportError(errors, host::FileError(subject, created.failure()));
  if (!created->file) return ReportError(errors, Refused(subject, "is there already"));
  if (auto written = write(created->file->file()); !written) {
    return ReportError(errors, host::FileError(subject, written.failure()));
  }
  if (auto committed = created->file->Commit(); !committed) {
    return ReportError(errors, host::FileError(subject, committed.failure()));
  }
  return 0;
}

// Writes the bytes of every entry of `archive` that lies in the file to a
// file of its own in `directory` (made when missing, else empty): under the
// name qorun creates for it, or `entry-N` (N of five digits) where qorun
// refuses the name, where the name holds other than printable ASCII, or
// where an earlier entry has it. The bytes that no entry
// covers go to `uncovered.bin`, and `manifest.json` records all that `pack`
// needs to write the archive again byte for byte. Gives the exit status.
int UnpackArchive(const std::string& archive, const std::string& directory, std::ostream& errors) {
  auto opened = OpenArchive(archive, host::Dash::kStandardInput);
  if (!opened) return ReportError(errors, opened.error());
  host::PosixInputFile& file = **opened;
  ResourceFile resource(file);
  auto parts = ReadResourceParts(resource);
  if (!parts) return ReportError(errors, host::FileError(archive, parts.failure()));
  auto output = host::OutputDirectory::OpenEmpty(directory);
  if (!output) return ReportError(errors, host::FileError(directory, output.failure()));

  Manifest manifest{.length = parts->length, .header = parts->header};
  std::set<std::string> names;
  for (std::size_t i = 0; i < parts->entries.size(); ++i) {
    const EntryPart& entry = parts->entries[i];
    ManifestEntry& recorded = manifest.entries.emplace_back(ManifestEntry{.fields = entry.fields});
    if (!entry.data) continue;
    const auto created = EntryFileName(NameFromField(entry.fields.name_field));
    recorded.file = created && IsPrintableAscii(*created) && names.insert(*created).second
                        ? *created
                        : UnnamedFileName(i);
    const SourceBytes data = *entry.data;
    auto digest = Sha256Hex(file, data.offset, data.size, archive);
    if (!digest) return ReportError(errors, digest.error());
    recorded.sha256 = *digest;
    if (const int status = WriteNewFile(
            **output, directory, *recorded.file,
            [&](host::PosixOutputFile& out) {
              return out.AppendFrom(file, data.offset, data.size);
            },
            errors)) {
      return status;
    }
  }

  if (!parts->uncovered.empty()) {
    manifest.uncovered_file = kUncoveredName;
    for (const UncoveredRun& run : parts->uncovered) {
      manifest.uncovered.push_back({run.position, run.bytes.size});
    }
    if (const int status = WriteNewFile(
            **output, directory, std::string(kUncoveredName),
            [&](host::PosixOutputFile& out) -> Status {
              for (const UncoveredRun& run : parts->uncovered) {
                if (auto copied = out.AppendFrom(file, run.bytes.offset, run.bytes.size); !copied) {
                  return copied;
                }
              }
              return {};
            },
            errors)) {
      return status;
    }
  }

  const std::string text = ManifestText(manifest);
  return WriteNewFile(
      **output, directory, std::string(kManifestName),
      [&](host::PosixOutputFile& out) { return out.AppendBytes(std::as_bytes(std::span(text))); },
      errors);
}

}  // namespace

void AddUnpackCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string archive;
    std::string directory;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand(
      "unpack", "Write every entry's bytes and a manifest into a directory, for pack");
  command->footer(
      "Each entry's bytes go to a file named as qorun names it (entry-N where qorun refuses "
      "the name or an earlier entry has it), the bytes that no entry covers to uncovered.bin, "
      "and what pack needs to write the archive again byte for byte to manifest.json. DIR is "
      "made when missing and must be empty.");
  command->add_option("ARCHIVE", arguments->archive, "The resource file to unpack")->required();
  command->add_option("DIR", arguments->directory, "The directory to write into")->required();
  RunWhenChosen(*command, action, [arguments] {
    return UnpackArchive(arguments->archive, arguments->directory, std::cerr);
  });
}

}  // namespace qorun::qopack
