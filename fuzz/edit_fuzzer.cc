// Edits an arbitrary archive in memory, as qopack's add, replace, remove and
// rename do, and checks that the result reads back with the entries the
// edits leave: every untouched entry with its fields (its offset aside, where
// its data moved) and the very bytes that qorun extracts from it, every
// renamed one with its new name field, every new or replaced one with its
// new bytes.
//
// Input: a count of edits (its low 3 bits; bit 3 lets a growing directory
// make room for itself, as qopack's edits do, rather than keep every byte in
// place, as pack does), that many edits of 3 bytes (what, which entry, a size
// or name byte), then the bytes of the archive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "format/resource_rebuild.h"
#include "tests/support/archive_reading.h"
#include "tests/support/memory_output_file.h"

namespace {

using qorun::testing::ReadBack;

// Padding up to runs past the end of the archive can be gigabytes; such
// layouts are not written.
constexpr std::int64_t kLargestWritten = 1 << 20;
constexpr std::size_t kMostEntries = 1024;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// What an entry of the edited archive must read as.
struct Expected {
  ReadBack before;                        // the entry as it was, for one that stays
  const std::string* new_data = nullptr;  // new bytes, for one added or replaced
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t edits = data[0] & 7;
  if (size < 1 + 3 * edits) return 0;
  qorun::MemoryInputFile archive(
      std::string(reinterpret_cast<const char*>(data) + 1 + 3 * edits, size - 1 - 3 * edits));
  qorun::ResourceFile resource(archive);
  auto read = qorun::ReadResourceParts(resource);
  Require(read.ok(), "an in-memory archive is taken apart");
  qorun::ResourceParts parts = std::move(*read);
  // Directories of thousands of entries are slow to check and add nothing
  // that a few hundred do not; the tests edit those of 32767.
  if (parts.entries.size() > kMostEntries) return 0;

  std::vector<Expected> expected;
  for (const ReadBack& entry : qorun::testing::ReadEntries(archive.bytes())) {
    expected.push_back({entry});
  }
  std::vector<std::unique_ptr<qorun::MemoryInputFile>> inputs;
  for (std::size_t e = 0; e < edits; ++e) {
    const std::uint8_t what = data[1 + 3 * e] & 3;
    const std::uint8_t which = data[2 + 3 * e];
    const std::uint8_t byte = data[3 + 3 * e];
    const std::size_t count = parts.entries.size();
    auto new_data = [&] {
      inputs.push_back(
          std::make_unique<qorun::MemoryInputFile>(std::string(byte, static_cast<char>('a' + e))));
      return qorun::SourceBytes{inputs.back().get(), 0, inputs.back()->Length()};
    };
    if (what == 0) {  // add
      qorun::EntryPart added{.fields = {}, .data = new_data(), .changed = true};
      added.fields.name_field = {std::byte{'N'}, std::byte(byte)};
      parts.entries.push_back(added);
      expected.push_back({{added.fields, "", 0}, &inputs.back()->bytes()});
      continue;
    }
    if (count == 0) continue;
    const std::size_t i = which % count;
    if (what == 1) {  // replace
      parts.entries[i].data = new_data();
      parts.entries[i].changed = true;
      expected[i].new_data = &inputs.back()->bytes();
    } else if (what == 2) {  // remove
      parts.entries.erase(parts.entries.begin() + static_cast<std::ptrdiff_t>(i));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    } else {  // rename
      parts.entries[i].fields.name_field = {std::byte{'R'}, std::byte(byte)};
      expected[i].before.fields.name_field = parts.entries[i].fields.name_field;
    }
  }

  const auto placement =
      (data[0] & 8) != 0 ? qorun::Placement::kMakeRoom : qorun::Placement::kKeepInPlace;
  const qorun::RebuiltResource rebuilt = qorun::Rebuild(parts, placement);
  if (rebuilt.refusal) {
    Require(rebuilt.refusal->reason != qorun::RebuildRefusal::Reason::kUnreadable,
            "only the read limit and the entry limit refuse an edit");
    return 0;
  }
  if (rebuilt.layout.length > kLargestWritten) return 0;
  qorun::testing::MemoryOutputFile out;
  Require(qorun::WriteLayout(rebuilt.layout, out).ok(), "an in-memory layout is written");
  const std::string& edited = out.bytes();
  if (edited.size() >= 3 && archive.bytes().size() >= 3) {
    Require(edited[2] == archive.bytes()[2], "the header keeps its byte");
  }
  // A cut directory stays cut where nothing changed: entries past the end
  // read as zeros before and after.
  const auto after = qorun::testing::ReadEntries(edited);
  if (!parts.entries.empty()) Require(after.size() == expected.size(), "every entry is there");
  for (std::size_t i = 0; i < after.size() && i < expected.size(); ++i) {
    if (expected[i].new_data) {
      Require(after[i].data == *expected[i].new_data && after[i].zeros == 0,
              "new data are what the entry holds");
      Require(after[i].fields.name_field == expected[i].before.fields.name_field,
              "a replaced entry keeps its name field");
      continue;
    }
    qorun::RawEntry fields = after[i].fields;
    fields.offset = expected[i].before.fields.offset;
    Require(fields == expected[i].before.fields, "an untouched entry keeps its fields");
    Require(qorun::testing::Extracted(after[i]) == qorun::testing::Extracted(expected[i].before),
            "an untouched entry extracts as it did");
  }
  return 0;
}
