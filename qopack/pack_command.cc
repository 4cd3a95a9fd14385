#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "format/resource_parts.h"
#include "host/archive_writing.h"
#include "host/posix_input_file.h"
#include "qopack/commands.h"
#include "qopack/digests.h"
#include "qopack/manifest.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

Expected<std::string> ReadWholeFile(const std::string& path) {
  auto opened = host::PosixInputFile::Open(path);
  if (!opened) return host::FileError(path, opened.failure());
  std::string text(static_cast<std::size_t>((*opened)->Length()), '\0');
  auto read = ReadFully(**opened, 0, std::as_writable_bytes(std::span(text)));
  if (!read) return host::FileError(path, read.failure());
  text.resize(*read);
  return text;
}

// Why the file of the unchanged entry `index`, `size` bytes at `path`, does
// not fit the entry's fields: unpack wrote the bytes that its data run holds
// in an archive of the manifest's length, and where the fields say that the
// run holds other than that many, those bytes would be lost or padded.
std::optional<std::string> Contradiction(const Manifest& manifest, std::size_t index,
                                         const std::string& path, std::int64_t size) {
  const RawEntry& fields = manifest.entries[index].fields;
  const StoredRun run = StoredRunOf(fields, manifest.length);
  if (run.size == size) return std::nullopt;
  return "entry " + std::to_string(index) + ": \"offset\" " + std::to_string(fields.offset) +
         " and \"size\" " + std::to_string(fields.size) + " in an archive of \"length\" " +
         std::to_string(manifest.length) + " hold " + std::to_string(run.size) + " bytes, but " +
         path + " holds " + std::to_string(size);
}

// Writes the archive that the manifest and files of `directory` (as unpack
// wrote them, perhaps changed since) describe to `archive`. An entry whose
// file still has the SHA-256 that the manifest records is unchanged; any
// other entry with a file is changed, and so is one whose file was taken
// away. Gives the exit status.
int PackArchive(const std::string& directory, const std::string& archive, Placement placement,
                std::ostream& errors) {
  const std::string manifest_path = directory + "/" + std::string(kManifestName);
  auto text = ReadWholeFile(manifest_path);
  if (!text) return ReportError(errors, text.error());
  auto parsed = ParseManifest(*text, manifest_path);
  if (!parsed) return ReportError(errors, parsed.error());
  const Manifest& manifest = *parsed;

  host::ArchiveInputs files(archive);
  ResourceParts parts{.length = manifest.length, .header = manifest.header};
  // The end of the last byte that the manifest places: the directory, the
  // unchanged entries' data and the uncovered runs.
  std::int64_t placed_end = layout::EntryOffset(static_cast<int>(manifest.entries.size()));
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    EntryPart& part = parts.entries.emplace_back(EntryPart{.fields = entry.fields});
    if (!entry.file) {
      part.changed = entry.sha256.has_value();
      continue;
    }
    const std::string path = directory + "/" + *entry.file;
    auto added = files.AddFile(path);
    if (!added) return ReportError(errors, added.error());
    part.data = *added;
    part.changed = true;
    if (entry.sha256) {
      auto digest = Sha256Hex(*added->file, 0, added->size, path);
      if (!digest) return ReportError(errors, digest.error());
      part.changed = *digest != *entry.sha256;
    }
    if (!part.changed) {
      if (auto contradiction = Contradiction(manifest, i, path, added->size)) {
        return ReportError(errors, Refused(manifest_path, *contradiction));
      }
      const StoredRun run = StoredRunOf(entry.fields, manifest.length);
      placed_end = std::max(placed_end, run.offset + run.size);
    }
  }

  if (manifest.uncovered_file) {
    const std::string path = directory + "/" + *manifest.uncovered_file;
    auto added = files.AddFile(path);
    if (!added) return ReportError(errors, added.error());
    std::int64_t position = 0;
    for (const ManifestRun& run : manifest.uncovered) {
      parts.uncovered.push_back({run.offset, {added->file, position, run.size}});
      position += run.size;
      placed_end = std::max(placed_end, run.offset + run.size);
    }
    if (added->size != position) {
      return ReportError(errors, Refused(path, "holds " + std::to_string(added->size) +
                                                   " bytes, the manifest's uncovered runs " +
                                                   std::to_string(position)));
    }
  }
  // Past every placed byte the archive is only zeros: an entry taken out of
  // the manifest may have left them, but not past anything qorun reads.
  if (placement == Placement::kKeepInPlace && manifest.length > placed_end) {
    const std::string length = "\"length\" " + std::to_string(manifest.length) +
                               " passes every byte that the manifest places (up to " +
                               std::to_string(placed_end) + ")";
    if (manifest.length > layout::kReadLimit) {
      return ReportError(errors, Refused(manifest_path, length + " and offset " +
                                                            std::to_string(layout::kReadLimit) +
                                                            ", past which qorun reads nothing"));
    }
    errors << "qopack: " << manifest_path << ": warning: " << length << ": the archive ends in "
           << manifest.length - placed_end << " zero bytes\n";
  }
  auto failed = host::WriteRebuiltArchive(parts, placement, archive, &files);
  return failed ? ReportError(errors, *failed) : 0;
}

}  // namespace

void AddPackCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::string directory;
    std::string archive;
    bool compact = false;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command =
      app.add_subcommand("pack", "Write an archive from a directory that unpack wrote");
  command->footer(
      "Unchanged, DIR gives back the archive byte for byte. Entries whose files changed, and "
      "entries added to manifest.json, go behind the others; every other byte stays where it "
      "was. ARCHIVE is replaced only once the new one is complete.");
  command->add_option("DIR", arguments->directory, "The directory that unpack wrote")->required();
  command->add_option("ARCHIVE", arguments->archive, "The resource file to write")->required();
  command->add_flag("--compact", arguments->compact,
                    "Lay out every entry anew, one after another, without gaps");
  RunWhenChosen(*command, action, [arguments] {
    return PackArchive(arguments->directory, arguments->archive,
                       arguments->compact ? Placement::kCompact : Placement::kKeepInPlace,
                       std::cerr);
  });
}

}  // namespace qorun::qopack
