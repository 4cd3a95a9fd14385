/*
 * Takes archives apart into entries and uncovered runs, edits those parts, rebuilds them and
 * checks the result. TakeApart supplies the parts, Rebuild turns them and a placement into a
 * layout or a refusal, and Write turns the layout into bytes, which the tests compare whole or
 * read back as entries. Parts and layouts point into the MemoryInputFile objects, so each of these
 * has to outlive the last Write. Offsets in the tests follow from a 3-byte header and 22 bytes per
 * entry: with three entries the directory ends at 69.
 */
#include "format/resource_rebuild.h"

#include <gtest/gtest.h>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_generator.h"
#include "tests/support/archive_reading.h"
#include "tests/support/memory_output_file.h"

namespace qorun {
namespace {

using testing::ArchiveGenerator;
using testing::BuildArchive;
using testing::Extracted;
using testing::MemoryOutputFile;
using testing::ReadBack;
using testing::ReadEntries;

ResourceParts TakeApart(MemoryInputFile& file) {
  ResourceFile resource(file);
  auto parts = ReadResourceParts(resource);
  EXPECT_TRUE(parts);
  return std::move(*parts);
}

// A new entry named `name` that holds the bytes of `data`.
EntryPart NewEntry(char name, MemoryInputFile& data) {
  // Borrows `data` without copying it, so the caller's file must outlive the part. Only the first
  // name byte is set; the other bytes keep the zeros of `{}`.
  EntryPart added{.fields = {}, .data = SourceBytes{&data, 0, data.Length()}, .changed = true};
  added.fields.name_field[0] = std::byte(name);
  return added;
}

RebuildRefusal Overflow(std::size_t entry) {
  return {.reason = RebuildRefusal::Reason::kOverflow, .entry = entry};
}

// Expects the rebuild to go through; a test of a refusal calls Rebuild itself.
std::string Write(const ResourceParts& parts, Placement placement) {
  const RebuiltResource rebuilt = Rebuild(parts, placement);
  EXPECT_EQ(rebuilt.refusal, std::nullopt);
  MemoryOutputFile out;
  EXPECT_TRUE(WriteLayout(rebuilt.layout, out));
  return out.bytes();
}

TEST(ResourceRebuildTest, UnchangedPartsGiveBackEveryByte) {
  ArchiveGenerator generator(20261222);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    MemoryInputFile archive(generator.Next());
    const ResourceParts parts = TakeApart(archive);
    ASSERT_EQ(Write(parts, Placement::kKeepInPlace), archive.bytes());
  }
}

TEST(ResourceRebuildTest, UncoveredRunsAreWhatNoEntryCovers) {
  // Header and directory 0-68, a gap 69-71, A 72-74, B shares A's last byte
  // and runs to 76, a gap 77-80, C from 81 on past the end.
  const std::string archive = EncodeHeader(3) + EncodeEntry("A", 72, 3) + EncodeEntry("B", 74, 3) +
                              EncodeEntry("C", 81, 9) + "gapAAaBBgap!tl";
  MemoryInputFile file(archive);
  const ResourceParts parts = TakeApart(file);
  ASSERT_EQ(parts.uncovered.size(), 2u);
  EXPECT_EQ(parts.uncovered[0].position, 69);
  EXPECT_EQ(parts.uncovered[0].bytes.size, 3);
  EXPECT_EQ(parts.uncovered[1].position, 77);
  EXPECT_EQ(parts.uncovered[1].bytes.size, 4);
  EXPECT_EQ(parts.entries[1].data->offset, 74);
  // C announces 9 bytes from 81, but the file ends at 83.
  EXPECT_EQ(parts.entries[2].data->size, 2) << "only the bytes that are there";
}

TEST(ResourceRebuildTest, ChangedEntryGoesBehindAndNothingElseMoves) {
  const std::string archive =
      BuildArchive({{"A.TXT", "alpha"}, {"B.TXT", "bravo!"}, {"C.TXT", "charlie"}}) + "tail";
  MemoryInputFile file(archive);
  ResourceParts parts = TakeApart(file);
  MemoryInputFile new_b("the new B");
  parts.entries[1].data = SourceBytes{&new_b, 0, new_b.Length()};
  parts.entries[1].changed = true;

  const std::string edited = Write(parts, Placement::kKeepInPlace);

  // B's old bytes are cleared, the new ones appended; its entry says where.
  std::string expected = archive;
  expected.replace(3 + 22 + 16, 4, std::string("\x06\x00\x00\x00", 4));  // unchanged size field
  const std::int64_t b_offset = 3 + 3 * 22 + 5;
  expected.replace(static_cast<std::size_t>(b_offset), 6, std::string(6, '\0'));
  const RawEntry b = ReadEntries(edited)[1].fields;
  // The archive is 91 bytes long: 69 of header and directory, 5 + 6 + 7 of data and the 4 of the
  // tail. So B's new data lands at 91, behind the tail, and A, C and the tail keep their places.
  EXPECT_EQ(b.offset, std::ssize(archive));
  EXPECT_EQ(b.size, 9);
  expected.replace(3 + 22, 22, EncodeEntry("B.TXT", b.offset, 9));
  EXPECT_EQ(edited, expected + "the new B");
}

TEST(ResourceRebuildTest, GrownDirectoryMovesOnlyTheDataItCovers) {
  // Two entries end the directory at 47, so A lies at 47-76 and B at 77-80. A third entry pushes
  // the end to 69: it runs over A's first 22 bytes but does not reach B.
  const std::string archive = BuildArchive({{"A.TXT", std::string(30, 'a')}, {"B.TXT", "bbbb"}});
  MemoryInputFile file(archive);
  ResourceParts parts = TakeApart(file);
  MemoryInputFile new_c("cc");
  const EntryPart added = NewEntry('C', new_c);
  parts.entries.push_back(added);

  const std::string edited = Write(parts, Placement::kKeepInPlace);

  const auto entries = ReadEntries(edited);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].data, std::string(30, 'a'));
  // A moves whole to 81, the old end. Its old bytes at 69-76 are not cleared, unlike those of a
  // changed entry.
  EXPECT_EQ(entries[0].fields.offset, std::ssize(archive)) << "A lay where the directory grew";
  EXPECT_EQ(entries[1].fields.offset, 3 + 2 * 22 + 30) << "B stays";
  EXPECT_EQ(entries[1].data, "bbbb");
  EXPECT_EQ(entries[2].data, "cc");
  // A's bytes that the directory does not cover stay where they were.
  EXPECT_EQ(edited.substr(3 + 3 * 22, 8), std::string(8, 'a'));
}

TEST(ResourceRebuildTest, EditsKeepWhatQorunReadsOfTheOtherEntries) {
  // Over hostile archives: remove one entry, change another, add one; every
  // other entry keeps its fields (but where its data moved) and its bytes.
  ArchiveGenerator generator(7);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const Placement placement = round % 2 == 0 ? Placement::kKeepInPlace : Placement::kMakeRoom;
    MemoryInputFile file(generator.Next());
    ResourceParts parts = TakeApart(file);
    if (parts.entries.size() < 2) continue;
    // Read before the edits and then cut in step with the parts, so that the same index means the
    // same entry in both.
    std::vector<ReadBack> before = ReadEntries(file.bytes());
    const auto removed = generator.Pick(static_cast<std::uint32_t>(parts.entries.size()));
    parts.entries.erase(parts.entries.begin() + removed);
    before.erase(before.begin() + removed);
    const auto changed = generator.Pick(static_cast<std::uint32_t>(parts.entries.size()));
    MemoryInputFile new_data(generator.Bytes(generator.Pick(100)));
    parts.entries[changed].data = SourceBytes{&new_data, 0, new_data.Length()};
    parts.entries[changed].changed = true;
    // The added entry is a copy of the changed one, so both read the same source bytes.
    parts.entries.push_back(parts.entries[changed]);

    const RebuiltResource rebuilt = Rebuild(parts, placement);
    if (rebuilt.refusal) {
      // Only a run that reaches the read limit leaves no room behind.
      EXPECT_EQ(rebuilt.refusal->reason, RebuildRefusal::Reason::kOverflow);
      continue;
    }
    MemoryOutputFile out;
    ASSERT_TRUE(WriteLayout(rebuilt.layout, out));
    const std::vector<ReadBack> after = ReadEntries(out.bytes());
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == changed) {
        EXPECT_EQ(after[i].data, new_data.bytes());
        continue;
      }
      RawEntry fields = after[i].fields;
      // The offset is left out of the comparison because the data may have moved; what extraction
      // yields is compared instead.
      fields.offset = before[i].fields.offset;
      EXPECT_EQ(fields, before[i].fields);
      EXPECT_EQ(Extracted(after[i]), Extracted(before[i]));
    }
    EXPECT_EQ(after.back().data, new_data.bytes());
  }
}

TEST(ResourceRebuildTest, GrownDirectoryMakesRoomForItself) {
  const std::string archive =
      BuildArchive({{"A.TXT", std::string(30, 'a')}, {"B.TXT", "bbbb"}}) + "tail";
  MemoryInputFile file(archive);
  ResourceParts parts = TakeApart(file);
  MemoryInputFile new_c("cc");
  const EntryPart added = NewEntry('C', new_c);
  parts.entries.push_back(added);
  // What create makes of the three, with the tail behind the old data.
  const std::string expected = EncodeHeader(3) + EncodeEntry("A.TXT", 69, 30) +
                               EncodeEntry("B.TXT", 99, 4) + EncodeEntry("C", 107, 2) +
                               std::string(30, 'a') + "bbbb" + "tail" + "cc";
  // The directory grows from 47 to 69, so all that follows moves up by 22: A from 47 to 69, B from
  // 77 to 99, the tail from 81 to 103. C comes behind the tail at 107.
  EXPECT_EQ(Write(parts, Placement::kMakeRoom), expected);

  // A negative offset has no data to move, whatever its size.
  {
    // The directory grows here from 25 to 47 and moves "data", yet the offset -1 must not become
    // 21.
    MemoryInputFile negative(EncodeHeader(1) + EncodeEntry("NEG", -1, 100) + "data");
    ResourceParts grown = TakeApart(negative);
    grown.entries.push_back(added);
    const RebuiltResource rebuilt = Rebuild(grown, Placement::kMakeRoom);
    ASSERT_EQ(rebuilt.refusal, std::nullopt);
    EXPECT_EQ(rebuilt.entries[0], grown.entries[0].fields);
  }

  // Moved up, B's zeros would reach the read limit: the bytes stay in place,
  // A must go behind B's zeros, and there is no room.
  parts.entries[1].fields.size = static_cast<std::int32_t>(layout::kReadLimit - 77 - 10);
  // B now runs from 77 to 10 bytes in front of the limit. Moved up by 22 it would pass the limit
  // by 12, and behind it A's 30 bytes do not fit into the 10 left, so entry 0 is refused.
  EXPECT_EQ(Rebuild(parts, Placement::kMakeRoom).refusal, Overflow(0));
}

TEST(ResourceRebuildTest, CompactLaysOutEveryEntryBehindTheDirectory) {
  ArchiveGenerator generator(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    MemoryInputFile file(generator.Next());
    const ResourceParts parts = TakeApart(file);
    const std::string compacted = Write(parts, Placement::kCompact);
    const auto entries = ReadEntries(compacted);
    ASSERT_EQ(entries.size(), parts.entries.size());
    // Entries follow each other without gaps in directory order, and bytes shared by two entries
    // are written once for each.
    std::int64_t position = layout::EntryOffset(static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const EntryPart& part = parts.entries[i];
      EXPECT_EQ(entries[i].fields.name_field, part.fields.name_field);
      EXPECT_EQ(entries[i].fields.reserved, part.fields.reserved);
      EXPECT_EQ(entries[i].fields.offset, position);
      // The size written is that of the bytes present, not the announced one; an entry without
      // data gets 0.
      const std::int64_t size = part.data ? part.data->size : 0;
      EXPECT_EQ(entries[i].fields.size, size);
      EXPECT_EQ(entries[i].data,
                file.bytes().substr(static_cast<std::size_t>(size > 0 ? part.data->offset : 0),
                                    static_cast<std::size_t>(size)));
      position += size;
    }
    // Nothing follows the last entry: uncovered bytes are dropped.
    EXPECT_EQ(std::ssize(compacted), position);
  }
}

TEST(ResourceRebuildTest, CutDirectoryGrowsOnlyWhenItsEntriesChange) {
  // Three entries announced, the file ends in the second.
  const std::string archive = EncodeHeader(3) + EncodeEntry("A", 0, 0) + "B\0";
  MemoryInputFile file(archive);
  ResourceParts parts = TakeApart(file);
  EXPECT_EQ(Write(parts, Placement::kKeepInPlace), archive);
  // Only a field is edited here and `changed` is not touched; that is enough for the directory to
  // be written out in full, 3 + 3 * 22 = 69 bytes.
  parts.entries[2].fields.name_field[0] = std::byte{'C'};
  const std::string renamed = Write(parts, Placement::kKeepInPlace);
  EXPECT_EQ(renamed, EncodeHeader(3) + EncodeEntry("A", 0, 0) + EncodeEntry("B", 0, 0) +
                         EncodeEntry("C", 0, 0));
}

TEST(ResourceRebuildTest, RefusesWhatQorunCannotRead) {
  // FAR's zeros reach the byte in front of the read limit: one byte fits behind.
  MemoryInputFile file(EncodeHeader(1) + EncodeEntry("FAR", 100, layout::kReadLimit - 100 - 1));
  // FAR covers 100 up to the limit minus 2, which leaves the one position at the limit minus 1.
  // The new entry fits with 1 byte and not with 2.
  ResourceParts parts = TakeApart(file);
  MemoryInputFile two("12");
  parts.entries.push_back({.fields = {}, .data = SourceBytes{&two, 0, 1}, .changed = true});
  EXPECT_EQ(Rebuild(parts, Placement::kKeepInPlace).refusal, std::nullopt);
  parts.entries.back().data->size = 2;
  EXPECT_EQ(Rebuild(parts, Placement::kKeepInPlace).refusal, Overflow(1));
  // Compact counts only the bytes present; FAR has none in this 25-byte file, so the new data lies
  // at 47.
  EXPECT_EQ(Rebuild(parts, Placement::kCompact).refusal, std::nullopt);

  // The stored count is a signed 16-bit number, so 32767 entries are the most.
  parts.entries.resize(32768);
  EXPECT_EQ(Rebuild(parts, Placement::kCompact).refusal,
            (RebuildRefusal{.reason = RebuildRefusal::Reason::kTooManyEntries, .count = 32768}));
}

TEST(ResourceRebuildTest, NewFilesAreLaidOutAsTheReaderReadsThem) {
  MemoryInputFile a("abc"), none(""), b(std::string(70000, 'b'));
  const std::vector<NewFile> files = {
      {"A.TXT", {&a, 0, 3}}, {"ABCDEFGH.IJK", {&none, 0, 0}}, {"B", {&b, 0, 70000}}};
  const std::string archive = Write(NewResourceParts(files), Placement::kCompact);
  ASSERT_EQ(archive.size(), 3u + 3 * 22 + 3 + 70000);
  EXPECT_EQ(archive.substr(0, 3), std::string("\x03\x00\x00", 3));
  EXPECT_EQ(archive.substr(3, 22), std::string("A.TXT\0\0\0\0\0\0\0\x45\0\0\0\x03\0\0\0\0\0", 22));
  EXPECT_EQ(archive.substr(25, 12), "ABCDEFGH.IJK");
  // B starts at 0x48 = 72, as the empty entry in front of it takes up nothing, and its size
  // 0x00011170 is 70000, low byte first.
  EXPECT_EQ(archive.substr(47 + 12, 8), std::string("\x48\0\0\0\x70\x11\x01\0", 8));
  EXPECT_EQ(archive.substr(69, 4), "abcb");
}

TEST(ResourceRebuildTest, NewFilesEndInFrontOfTheReadLimit) {
  MemoryInputFile none("");
  const auto refusal = [&](std::int64_t a, std::int64_t b) {
    // The refusal depends on the claimed sizes, so an empty file is enough to reach the limit
    // without gigabytes of data.
    const std::vector<NewFile> files = {{"A", {&none, 0, a}}, {"B", {&none, 0, b}}};
    return Rebuild(NewResourceParts(files), Placement::kCompact).refusal;
  };
  // The last byte of the data may lie at offset 2^31 - 2, not at 2^31 - 1.
  const std::int64_t room = layout::kReadLimit - layout::EntryOffset(2);
  // Two entries end the directory at 47, and `room` bytes fill the rest up to the limit. An empty
  // entry still fits there; one more byte is refused for B, entry 1.
  EXPECT_EQ(refusal(room - 1, 1), std::nullopt);
  EXPECT_EQ(refusal(room, 0), std::nullopt);
  EXPECT_EQ(refusal(room, 1), Overflow(1));

  const std::vector<NewFile> too_many(32768, {"A", {&none, 0, 0}});
  EXPECT_EQ(Rebuild(NewResourceParts(too_many), Placement::kCompact).refusal,
            (RebuildRefusal{.reason = RebuildRefusal::Reason::kTooManyEntries, .count = 32768}));
}

TEST(ResourceRebuildTest, CountAsStoredIsKeptUntilEntriesAreAdded) {
  // The count 0xFFF0 is -16, so there are no entries and all that follows the header is uncovered.
  MemoryInputFile file(std::string("\xF0\xFF\x7Fjunk", 7));
  ResourceParts parts = TakeApart(file);
  EXPECT_TRUE(parts.entries.empty());
  EXPECT_EQ(Write(parts, Placement::kKeepInPlace), file.bytes());
  EXPECT_EQ(Write(parts, Placement::kCompact), std::string("\xF0\xFF\x7F", 3));
  MemoryInputFile one("1");
  parts.entries.push_back({.fields = {}, .data = SourceBytes{&one, 0, 1}, .changed = true});
  // The first entry makes the count 1 and leaves the third byte, 0x7F, alone. The directory now
  // ends at 25, past the 4 junk bytes it overwrites, so the data goes there.
  EXPECT_EQ(Write(parts, Placement::kKeepInPlace),
            std::string("\x01\x00\x7F", 3) + EncodeEntry("", 25, 1) + "1");
}

}  // namespace
}  // namespace qorun
