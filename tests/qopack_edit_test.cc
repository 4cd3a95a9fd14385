// qopack's edits, unpack and pack on the real file system: what they keep,
// what they refuse, and that the old archive survives whatever stops them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_generator.h"
#include "tests/support/archive_reading.h"
#include "tests/support/small_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

std::string Field(std::string_view bytes) {
  std::string field(bytes);
  field.resize(12, '\0');
  return field;
}

std::string NameField(const ReadBack& entry) {
  return {reinterpret_cast<const char*>(entry.fields.name_field.data()), 12};
}

RawEntry Fields(std::string_view name_field, std::int32_t offset, std::int32_t size,
                std::uint8_t reserved = 0) {
  RawEntry fields{.offset = offset, .size = size, .reserved = {std::byte(reserved), std::byte(0)}};
  std::copy(name_field.begin(), name_field.end(),
            reinterpret_cast<char*>(fields.name_field.data()));
  return fields;
}

// An archive as a tool other than qopack might leave it: junk behind the
// names' NULs, in the bytes that are never read and between the data runs,
// a name in lower case, and a run shared by two entries.
std::string OddArchive() {
  std::string archive = EncodeRawHeader({4, std::byte{0xA5}});
  archive += EncodeRawEntry(Fields(Field(std::string("A.TXT\0junk", 10)), 91, 5, 0x11));
  archive += EncodeRawEntry(Fields(Field("lower.txt"), 99, 3, 0x22));
  archive += EncodeRawEntry(Fields(Field("SHARED.DAT"), 99, 3));
  archive += EncodeRawEntry(Fields("TWELVEBY.TES", 102, 4, 0x33));
  return archive + "alpha" + "gap" + "low" + "12b4" + "tail";
}

class QopackEditTest : public ::testing::Test {
 protected:
  ToolRun Qopack(std::vector<std::string> arguments,
                 std::vector<std::pair<int, rlimit>> limits = {}) {
    return RunToolProcess(QopackBinary(),
                          {dir_.path(), std::move(arguments), {}, std::move(limits)});
  }
  std::string Archive() { return ReadFile(dir_ / "t.res"); }

  TempDir dir_;
};

// Each edit changes its own entry and nothing that qorun reads of the others.
TEST_F(QopackEditTest, EditsKeepEveryUntouchedEntry) {
  WriteFile(dir_ / "new.txt", "fresh bytes");
  const struct {
    std::vector<std::string> arguments;
    std::vector<int> from;  // the old entry at each place; -1 for the one edited
    std::string edited_name;
    std::string edited_data;
  } cases[] = {
      {{"add", "t.res", "new.txt"}, {0, 1, 2, 3, -1}, Field("NEW.TXT"), "fresh bytes"},
      {{"add", "t.res", "new.txt", "--as", "other"},
       {0, 1, 2, 3, -1},
       Field("OTHER"),
       "fresh bytes"},
      {{"replace", "t.res", "LOWER.TXT", "new.txt"},
       {0, -1, 2, 3},
       Field("lower.txt"),
       "fresh bytes"},
      {{"remove", "t.res", "shared.dat"}, {0, 1, 3}, "", ""},
      {{"remove", "t.res", "@0", "*.TES"}, {1, 2}, "", ""},
      {{"rename", "t.res", "a.txt", "b.txt"}, {-1, 1, 2, 3}, Field("B.TXT"), "alpha"},
  };
  const std::vector<ReadBack> before = ReadEntries(OddArchive());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    WriteFile(dir_ / "t.res", OddArchive());
    const ToolRun run = Qopack(c.arguments);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output + run.errors, "");
    const std::string archive = Archive();
    EXPECT_EQ(archive[2], '\xA5') << "the header's byte stays";
    const std::vector<ReadBack> after = ReadEntries(archive);
    ASSERT_EQ(after.size(), c.from.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.from[i] < 0) {
        EXPECT_EQ(NameField(after[i]), c.edited_name);
        EXPECT_EQ(after[i].data, c.edited_data);
        continue;
      }
      const ReadBack& kept = before[static_cast<std::size_t>(c.from[i])];
      EXPECT_EQ(NameField(after[i]), NameField(kept));
      EXPECT_EQ(after[i].fields.reserved, kept.fields.reserved);
      EXPECT_EQ(after[i].fields.size, kept.fields.size);
      EXPECT_EQ(after[i].data, kept.data);
    }
    EXPECT_EQ(SortedNames(dir_.path()), (std::vector<std::string>{"new.txt", "t.res"}));
  }
}

// A rename or a same-sized replace moves no byte but those of its entry.
TEST_F(QopackEditTest, RenameChangesOnlyTheNameField) {
  WriteFile(dir_ / "t.res", OddArchive());
  ASSERT_EQ(Qopack({"rename", "t.res", "@3", "short"}).exit_status, 0);
  std::string expected = OddArchive();
  expected.replace(3 + 3 * 22, 12, Field("SHORT"));
  EXPECT_EQ(Archive(), expected);
}

// The directory makes room for a new entry: the data behind it move up, and
// the archive is the one create makes of the same files.
TEST_F(QopackEditTest, AddMakesRoomInTheDirectory) {
  WriteFile(dir_ / "a.txt", std::string(5000, 'a'));
  WriteFile(dir_ / "b.txt", "bb");
  WriteFile(dir_ / "c.txt", "ccc");
  ASSERT_EQ(Qopack({"create", "t.res", "a.txt", "b.txt"}).exit_status, 0);
  ASSERT_EQ(Qopack({"add", "t.res", "c.txt"}).exit_status, 0);
  EXPECT_EQ(Archive(),
            BuildArchive({{"A.TXT", std::string(5000, 'a')}, {"B.TXT", "bb"}, {"C.TXT", "ccc"}}));
}

TEST_F(QopackEditTest, RefusalsLeaveTheArchiveAsItWas) {
  WriteFile(dir_ / "new.txt", "nn");
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "NEW.TXT", "n");
  // One entry's zeros reach the byte in front of the read limit: one byte
  // would fit behind them, two do not.
  WriteFile(dir_ / "far.res", EncodeHeader(1) + EncodeEntry("FAR", 100, 0x7FFFFFFF - 100 - 1));
  WriteFile(dir_ / "full.res", BuildArchive(std::vector<StoredFile>(32767, {"", ""})));
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
    int status = 1;
  } cases[] = {
      {{"add", "t.res", "new.txt", "sub/NEW.TXT"},
       "qopack: sub/NEW.TXT: another file would be stored as NEW.TXT too\n"},
      {{"add", "t.res", "new.txt", "--as", "lower.txt"},
       "qopack: t.res: entry 1 is stored as LOWER.TXT already\n"},
      {{"add", "t.res", "new.txt", "--as", "a.b.c"},
       "qopack: a.b.c: not a name that qorun can write (DOS 8.3 names only)\n"},
      {{"add", "t.res", "t.res"}, "qopack: t.res: is the archive itself\n"},
      {{"add", "t.res", "missing"}, "qopack: missing: No such file or directory\n"},
      {{"add", "far.res", "new.txt"},
       "qopack: far.res: the data of entry 1 would reach offset 2147483647, where qorun stops "
       "with \"Overflow\"\n"},
      {{"add", "full.res", "new.txt"},
       "qopack: full.res: 32768 entries: a resource file holds at most 32767\n"},
      {{"rename", "t.res", "a.txt", "SHARED.DAT"},
       "qopack: t.res: entry 2 is stored as SHARED.DAT already\n"},
      {{"rename", "t.res", "*.txt", "x"},
       "qopack: t.res: '*.txt' matches 2 entries; name one as @N\n"},
      {{"replace", "t.res", "@4", "new.txt"}, "qopack: @4: not in the archive\n"},
      {{"replace", "t.res", "@x", "new.txt"},
       "qopack: @x: not an entry index (@0 is the first entry)\n"},
      {{"remove", "t.res", "a.txt", "nothing"}, "qopack: nothing: not in the archive\n"},
      {{"replace", "t.res", "a.txt", "t.res"}, "qopack: t.res: is the archive itself\n"},
      {{"add", "t.res", "new.txt", "new.txt", "--as", "x"},
       "qopack: --as: names one FILE only\nTry 'qopack add --help' for more information.\n",
       2},
      {{"remove", "t.res"},
       "qopack: MEMBER is required\nTry 'qopack remove --help' for more information.\n",
       2},
  };
  WriteFile(dir_ / "t.res", OddArchive());
  const std::string far = ReadFile(dir_ / "far.res");
  const std::string full = ReadFile(dir_ / "full.res");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolRun run = Qopack(c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.errors, c.errors);
  }
  EXPECT_EQ(Archive(), OddArchive());
  EXPECT_EQ(ReadFile(dir_ / "far.res"), far);
  EXPECT_EQ(ReadFile(dir_ / "full.res"), full);
  EXPECT_EQ(SortedNames(dir_.path()),
            (std::vector<std::string>{"far.res", "full.res", "new.txt", "sub", "t.res"}));
}

// Killed by the file size limit while it writes the new archive, beside the
// old one: the old archive is whole, and only the unfinished file is left.
TEST_F(QopackEditTest, FileSizeLimitFailsTheEditAndLeavesTheOldArchive) {
  const std::string old = BuildArchive({{"A.TXT", std::string(100000, 'a')}});
  WriteFile(dir_ / "t.res", old);
  WriteFile(dir_ / "big.bin", std::string(8 << 20, 'b'));
  const ToolRun run = Qopack({"add", "t.res", "big.bin"}, {{RLIMIT_FSIZE, {1 << 20, 1 << 20}}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "qopack: t.res: File too large\n");
  EXPECT_EQ(Archive(), old);
  EXPECT_EQ(SortedNames(dir_.path()), (std::vector<std::string>{"big.bin", "t.res"}));
}

TEST_F(QopackEditTest, FullFileSystemLeavesTheOldArchive) {
  SmallFileSystem small(dir_ / "small", "1m");
  REQUIRE_MOUNT(small);
  const std::string old = BuildArchive({{"A.TXT", std::string(600000, 'a')}});
  WriteFile(dir_ / "small" / "t.res", old);
  // Replaced, A's old bytes become a hole: B alone must not fit beside it.
  WriteFile(dir_ / "b.txt", std::string(500000, 'b'));
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"add", "small/t.res", "b.txt"}, {"replace", "small/t.res", "a.txt", "b.txt"}}) {
    SCOPED_TRACE(arguments[0]);
    const ToolRun run = Qopack(arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "qopack: small/t.res: No space left on device\n");
    EXPECT_TRUE(ReadFile(dir_ / "small" / "t.res") == old);
    EXPECT_EQ(SortedNames(dir_ / "small"), std::vector<std::string>{"t.res"});
  }
}

class QopackRoundTripTest : public QopackEditTest {
 protected:
  ToolRun Unpack() { return Qopack({"unpack", "t.res", "d"}); }
  ToolRun Pack(std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {"pack", "d", "p.res"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Qopack(arguments);
  }
  void Reset() {
    fs::remove_all(dir_ / "d");
    fs::remove(dir_ / "p.res");
  }
};

// pack(unpack(A)) == A for any archive: gaps, overlaps, shared runs, runs
// past the end, odd name fields and counts, junk bytes, cut files.
TEST_F(QopackRoundTripTest, PackOfUnpackGivesBackEveryByte) {
  ArchiveGenerator generator(20261223);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Reset();
    const std::string archive = generator.Next();
    WriteFile(dir_ / "t.res", archive);
    const ToolRun unpacked = Unpack();
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.errors;
    const ToolRun packed = Pack();
    ASSERT_EQ(packed.exit_status, 0) << packed.errors;
    ASSERT_EQ(ReadFile(dir_ / "p.res"), archive);
  }
}

// Over the same archives: one file changed, and only its entry changes in
// what qorun reads; entries moved from under the directory read the same.
TEST_F(QopackRoundTripTest, PackAfterOneFileChangedKeepsTheOthers) {
  ArchiveGenerator generator(99);
  int edited = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Reset();
    const std::string archive = generator.Next();
    WriteFile(dir_ / "t.res", archive);
    ASSERT_EQ(Unpack().exit_status, 0);
    const std::vector<ReadBack> before = ReadEntries(archive);
    std::vector<std::string> files = SortedNames(dir_ / "d");
    std::erase_if(files, [](const std::string& name) {
      return name == "manifest.json" || name == "uncovered.bin";
    });
    if (files.empty()) continue;
    const std::string file = files[generator.Pick(static_cast<std::uint32_t>(files.size()))];
    WriteFile(dir_ / "d" / file, "changed " + file);
    const ToolRun packed = Pack();
    if (packed.exit_status != 0) {
      EXPECT_NE(packed.errors.find("Overflow"), std::string::npos) << packed.errors;
      continue;
    }
    ++edited;
    const std::vector<ReadBack> after = ReadEntries(ReadFile(dir_ / "p.res"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(NameField(after[i]), NameField(before[i]));
      if (after[i].data == "changed " + file) continue;
      EXPECT_EQ(after[i].fields.size, before[i].fields.size);
      EXPECT_EQ(Extracted(after[i]), Extracted(before[i]));
    }
  }
  EXPECT_GT(edited, 30);
}

// On an archive as qopack makes them the change is exact: the entry's
// offset and size, its old bytes cleared, the new ones behind.
TEST_F(QopackRoundTripTest, ChangedFileGoesBehindAndNothingElseMoves) {
  const std::string archive = BuildArchive({{"A.TXT", "alpha"}, {"B.TXT", "bravo"}}) + "tail";
  WriteFile(dir_ / "t.res", archive);
  ASSERT_EQ(Unpack().exit_status, 0);
  EXPECT_EQ(SortedNames(dir_ / "d"),
            (std::vector<std::string>{"A.TXT", "B.TXT", "manifest.json", "uncovered.bin"}));
  WriteFile(dir_ / "d" / "A.TXT", "ALPHA!");
  ASSERT_EQ(Pack().exit_status, 0);
  std::string expected = archive;
  expected.replace(3, 22, EncodeEntry("A.TXT", 61, 6));
  expected.replace(47, 5, std::string(5, '\0'));
  EXPECT_EQ(ReadFile(dir_ / "p.res"), expected + "ALPHA!");

  // Compacted, the archive is what create makes of the files.
  ASSERT_EQ(Pack({"--compact"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "p.res"), BuildArchive({{"A.TXT", "ALPHA!"}, {"B.TXT", "bravo"}}));
}

// Names that qorun refuses or that an earlier entry has get a name of
// their own; an entry past the end of the file has no file at all.
TEST_F(QopackRoundTripTest, UnpackNamesEveryFileItWrites) {
  std::string archive = EncodeHeader(5) + EncodeEntry("a/b", 113, 1) +
                        EncodeEntry("x.txt", 114, 1) + EncodeEntry("X.TXT", 115, 1) +
                        EncodeEntry("..", 116, 1) + EncodeEntry("", 117, 1) + "12345";
  archive.resize(3 + 4 * 22 + 5);  // cut inside the fifth entry
  WriteFile(dir_ / "t.res", archive);
  ASSERT_EQ(Unpack().exit_status, 0);
  EXPECT_EQ(SortedNames(dir_ / "d"),
            (std::vector<std::string>{"X.TXT", "entry-00000", "entry-00002", "entry-00003",
                                      "entry-00004", "manifest.json"}));
  EXPECT_EQ(ReadFile(dir_ / "d" / "entry-00000"), "") << "its run lies past the cut";
  ASSERT_EQ(Pack().exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "p.res"), archive);

  // An entry wholly past the end has no data to give a file.
  const std::string cut = EncodeHeader(3) + EncodeEntry("A", 0, 0);
  Reset();
  fs::remove_all(dir_ / "d");
  WriteFile(dir_ / "t.res", cut);
  ASSERT_EQ(Unpack().exit_status, 0);
  EXPECT_EQ(SortedNames(dir_ / "d"), (std::vector<std::string>{"A", "manifest.json"}));
  const std::string manifest = ReadFile(dir_ / "d" / "manifest.json");
  EXPECT_NE(manifest.find("\"file\":null"), std::string::npos) << manifest;
}

// Entries added to and removed from the manifest by hand.
TEST_F(QopackRoundTripTest, ManifestEditsAddAndRemoveEntries) {
  WriteFile(dir_ / "t.res", BuildArchive({{"A.TXT", "alpha"}, {"B.TXT", "bravo"}}));
  ASSERT_EQ(Unpack().exit_status, 0);
  std::string manifest = ReadFile(dir_ / "d" / "manifest.json");
  const std::size_t first = manifest.find("\n  {");
  const std::size_t second = manifest.find("\n  {", first + 1);
  manifest.erase(first, second - first);  // A's entry
  manifest.insert(manifest.find("\n ],"), ",\n  {\"name_field\": \"C.TXT\", \"file\": \"c\"}");
  WriteFile(dir_ / "d" / "manifest.json", manifest);
  WriteFile(dir_ / "d" / "c", "charlie");
  ASSERT_EQ(Pack({"--compact"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "p.res"), BuildArchive({{"B.TXT", "bravo"}, {"C.TXT", "charlie"}}));
}

TEST_F(QopackRoundTripTest, RefusalsNameTheirCause) {
  WriteFile(dir_ / "t.res", BuildArchive({{"A.TXT", "alpha"}}));
  WriteFile(dir_ / "p.res", "old");
  ASSERT_EQ(Unpack().exit_status, 0);
  const std::string manifest = ReadFile(dir_ / "d" / "manifest.json");
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = manifest;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string manifest;
    std::string errors;
  } cases[] = {
      {"{", "qopack: d/manifest.json: not valid JSON\n"},
      {replaced("\"offset\"", "\"ofset\""),
       "qopack: d/manifest.json: entry 0: unknown key \"ofset\"\n"},
      {replaced("\"A.TXT\\u0000", "\"A.TXT\\u0100"),
       "qopack: d/manifest.json: entry 0: \"name_field\" is not up to 12 characters from U+0000 to "
       "U+00FF\n"},
      {replaced("\"file\":\"A.TXT\"", "\"file\":\"../A.TXT\""),
       "qopack: d/manifest.json: entry 0: \"file\" is not the name of a file in the directory\n"},
      {replaced("\"file\":\"A.TXT\"", "\"file\":\"gone\""),
       "qopack: d/gone: No such file or directory\n"},
      {replaced("\"size\":5", "\"size\":2147483648"),
       "qopack: d/manifest.json: entry 0: \"size\" is not from -2147483648 to 2147483647\n"},
      // Fields that contradict the unchanged file they name.
      {replaced("\"offset\":25", "\"offset\":-1"),
       "qopack: d/manifest.json: entry 0: \"offset\" -1 and \"size\" 5 in an archive of "
       "\"length\" 30 hold 0 bytes, but d/A.TXT holds 5\n"},
      {replaced("\"size\":5", "\"size\":3"),
       "qopack: d/manifest.json: entry 0: \"offset\" 25 and \"size\" 3 in an archive of "
       "\"length\" 30 hold 3 bytes, but d/A.TXT holds 5\n"},
      {replaced("\"length\": 30", "\"length\": 1000000000000"),
       "qopack: d/manifest.json: \"length\" 1000000000000 passes every byte that the manifest "
       "places (up to 30) and offset 2147483647, past which qorun reads nothing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errors);
    WriteFile(dir_ / "d" / "manifest.json", c.manifest);
    const ToolRun run = Pack();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(ReadFile(dir_ / "p.res"), "old");
  }

  // A longer archive ends in zeros, as when the manifest's last entry was
  // taken out: said, and written.
  WriteFile(dir_ / "d" / "manifest.json", replaced("\"length\": 30", "\"length\": 40"));
  const ToolRun longer = Pack();
  EXPECT_EQ(longer.exit_status, 0);
  EXPECT_EQ(longer.errors,
            "qopack: d/manifest.json: warning: \"length\" 40 passes every byte that the "
            "manifest places (up to 30): the archive ends in 10 zero bytes\n");
  EXPECT_EQ(ReadFile(dir_ / "p.res"), ReadFile(dir_ / "t.res") + std::string(10, '\0'));

  const ToolRun again = Unpack();
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.errors, "qopack: d: Directory not empty\n");
}

}  // namespace
}  // namespace qorun::testing
