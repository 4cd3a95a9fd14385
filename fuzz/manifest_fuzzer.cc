// Reads arbitrary bytes as a pack manifest. Whatever the bytes, the reader
// gives a manifest or a problem and never crashes; a manifest that it accepts
// writes back as text that reads as the same manifest, and packs (from
// in-memory files) to an archive whose directory reads back as laid out and
// whose new data lie where the directory says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "format/resource_rebuild.h"
#include "qopack/manifest.h"
#include "tests/support/archive_reading.h"
#include "tests/support/memory_output_file.h"

namespace {

using qorun::qopack::Manifest;

// Archives are written in memory: larger layouts are only read back.
constexpr std::int64_t kLargestWritten = 1 << 20;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool SameManifest(const Manifest& a, const Manifest& b) {
  if (a.length != b.length || !(a.header == b.header) || a.entries.size() != b.entries.size() ||
      a.uncovered_file != b.uncovered_file || a.uncovered.size() != b.uncovered.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (!(a.entries[i].fields == b.entries[i].fields) || a.entries[i].file != b.entries[i].file ||
        a.entries[i].sha256 != b.entries[i].sha256) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.uncovered.size(); ++i) {
    if (a.uncovered[i].offset != b.uncovered[i].offset ||
        a.uncovered[i].size != b.uncovered[i].size) {
      return false;
    }
  }
  return true;
}

void Pack(const Manifest& manifest, qorun::Placement placement) {
  // Each named file holds its own name a few times: entries that share a
  // file share its bytes. An entry with a digest counts as unchanged.
  std::map<std::string, std::unique_ptr<qorun::MemoryInputFile>> files;
  qorun::ResourceParts parts{.length = manifest.length, .header = manifest.header};
  for (const auto& entry : manifest.entries) {
    qorun::EntryPart& part = parts.entries.emplace_back(qorun::EntryPart{.fields = entry.fields});
    part.changed = !entry.sha256.has_value();
    if (!entry.file) continue;
    auto& file = files[*entry.file];
    if (!file) {
      std::string bytes;
      for (std::size_t i = 0; i < entry.file->size() % 5; ++i) bytes += *entry.file;
      file = std::make_unique<qorun::MemoryInputFile>(bytes);
    }
    part.data = qorun::SourceBytes{file.get(), 0, file->Length()};
  }
  std::int64_t uncovered_size = 0;
  for (const auto& run : manifest.uncovered) uncovered_size += run.size;
  if (uncovered_size > kLargestWritten) return;
  qorun::MemoryInputFile uncovered(std::string(static_cast<std::size_t>(uncovered_size), 'u'));
  std::int64_t position = 0;
  for (const auto& run : manifest.uncovered) {
    parts.uncovered.push_back({run.offset, {&uncovered, position, run.size}});
    position += run.size;
  }

  const qorun::RebuiltResource rebuilt = qorun::Rebuild(parts, placement);
  if (rebuilt.refusal) {
    Require(rebuilt.refusal->reason != qorun::RebuildRefusal::Reason::kUnreadable,
            "only the read limit and the entry limit refuse a manifest");
    return;
  }
  if (rebuilt.layout.length > kLargestWritten) return;
  qorun::testing::MemoryOutputFile out;
  Require(qorun::WriteLayout(rebuilt.layout, out).ok(), "an in-memory layout is written");
  const std::string& archive = out.bytes();
  Require(std::ssize(archive) == rebuilt.layout.length, "the archive has the layout's length");
  if (archive.size() >= 3) {
    Require(archive[2] == static_cast<char>(manifest.header.reserved), "the header keeps its byte");
  }
  const auto read = qorun::testing::ReadEntries(archive);
  if (!manifest.entries.empty()) {
    Require(read.size() == manifest.entries.size(), "the count is the number of entries");
  }
  for (std::size_t i = 0; i < read.size() && i < rebuilt.entries.size(); ++i) {
    if (qorun::layout::EntryOffset(static_cast<int>(i + 1)) > std::ssize(archive)) break;
    Require(read[i].fields == rebuilt.entries[i], "the directory reads back as laid out");
    const auto& part = parts.entries[i];
    const bool anew = placement == qorun::Placement::kCompact || part.changed;
    if (anew && part.data && part.data->size > 0) {
      const auto* source = static_cast<const qorun::MemoryInputFile*>(part.data->file);
      Require(read[i].data == source->bytes(), "new data lie where the directory says");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = qorun::qopack::ParseManifest(text, "manifest.json");
  if (!parsed) return 0;
  const Manifest& manifest = *parsed;

  const auto again =
      qorun::qopack::ParseManifest(qorun::qopack::ManifestText(manifest), "manifest.json");
  Require(again.ok(), "a written manifest reads again");
  Require(SameManifest(*again, manifest), "and it reads as the same manifest");

  if (manifest.length > kLargestWritten) return 0;
  Pack(manifest, qorun::Placement::kKeepInPlace);
  Pack(manifest, qorun::Placement::kCompact);
  return 0;
}
