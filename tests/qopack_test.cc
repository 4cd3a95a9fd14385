// qopack on the real file system, and the round trip through qorun.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(QopackTest, CreatesWhatListShowsAndQorunExtracts) {
  fs::create_directory(dir_ / "in");
  WriteFile(dir_ / "in" / "readme.txt", "hello");
  WriteFile(dir_ / "in" / "longername", "");
  const ToolRun created = Qopack({"create", "game.res", "in/readme.txt", "in/longername"});
  ASSERT_EQ(created.exit_status, 0) << created.errors;
  EXPECT_EQ(ReadFile(dir_ / "game.res"),
            BuildArchive({{"README.TXT", "hello"}, {"LONGERNA.ME", ""}}));

  const ToolRun listed = Qopack({"list", "game.res"});
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(listed.output,
            "    #  NAME              OFFSET        SIZE\n"
            "    0  README.TXT            47           5\n"
            "    1  LONGERNA.ME           52           0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "no temporary file is left";
}

TEST_F(QopackTest, ListWarnsOfZeroFillAndStopsWhereQorunStops) {
  std::string archive = EncodeHeader(5);
  archive += EncodeEntry("GOOD", 113, 2) + EncodeEntry("FAR", 500, 4) + EncodeEntry("NEG", -1, 1) +
             EncodeEntry("a/b", 113, 1) + EncodeEntry("LAST", 113, 1);
  archive += "ok";
  WriteFile(dir_ / "x.res", archive);
  const ToolRun listed = Qopack({"list", "x.res"});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.output,
            "    #  NAME              OFFSET        SIZE\n"
            "    0  GOOD                 113           2\n"
            "    1  FAR                  500           4\n"
            "       warning: the data run past the end of the file and extract as zeros\n"
            "    2  NEG                   -1           1\n"
            "       warning: qorun stops here with \"Bad record number\"\n"
            "       2 more entries are not reached\n");

  // A text file read as an archive: its first bytes are a count of thousands.
  WriteFile(dir_ / "notes.txt", "hi\n");
  const ToolRun text = Qopack({"list", "notes.txt"});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_EQ(text.output,
            "    #  NAME              OFFSET        SIZE\n"
            "    0                         0           0\n"
            "       warning: the entry is cut by the end of the file\n"
            "       warning: qorun stops here with \"Bad file name or number\"\n"
            "       26983 more entries are not reached\n");
}

TEST_F(QopackTest, RefusalsLeaveAnExistingArchiveAsItWas) {
  WriteFile(dir_ / "old.res", "old archive");
  WriteFile(dir_ / "a.txt", "a");
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "A.TXT", "other a");
  WriteFile(dir_ / "bad.name.txt", "x");

  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"create", "old.res", "a.txt", "sub/A.TXT"},
       "qopack: a.txt and sub/A.TXT would both be stored as A.TXT\n"},
      {{"create", "old.res", "bad.name.txt"},
       "qopack: bad.name.txt: not a name that qorun can write (DOS 8.3 names only)\n"},
      {{"create", "old.res", "missing"}, "qopack: missing: No such file or directory\n"},
      {{"create", "old.res", "old.res"}, "qopack: old.res: is the archive itself\n"},
      {{"create", "old.res", "sub"}, "qopack: sub: Is a directory\n"},
      {{"create", "nodir/new.res", "a.txt"}, "qopack: nodir/new.res: No such file or directory\n"},
      {{"create", "old.res", "a.txt/x"}, "qopack: a.txt/x: Not a directory\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Qopack(c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, c.error);
  }
  EXPECT_EQ(ReadFile(dir_ / "old.res"), "old archive");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4);
}

TEST_F(QopackTest, ConventionalCommandLine) {
  const ToolRun help = Qopack({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.output.starts_with("Checks, lists, extracts and builds")) << help.output;
  EXPECT_NE(help.output.find("Usage: qopack [OPTIONS] SUBCOMMAND"), std::string::npos);
  const ToolRun list_help = Qopack({"list", "--help"});
  EXPECT_EQ(list_help.exit_status, 0);
  EXPECT_NE(list_help.output.find("Usage: qopack list [OPTIONS] ARCHIVE"), std::string::npos);
  const ToolRun version = Qopack({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, "qopack " QORUN_VERSION "\n");

  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } usage_errors[] = {
      {{}, "qopack: A subcommand is required\nTry 'qopack --help' for more information.\n"},
      {{"frobnicate"},
       "qopack: unknown command 'frobnicate'\nTry 'qopack --help' for more information.\n"},
      {{"--frobnicate"},
       "qopack: unknown option '--frobnicate'\nTry 'qopack --help' for more information.\n"},
      {{"create", "x.res"},
       "qopack: FILE is required\nTry 'qopack create --help' for more information.\n"},
      {{"list"}, "qopack: ARCHIVE is required\nTry 'qopack list --help' for more information.\n"},
      {{"list", "a", "b"},
       "qopack: The following argument was not expected: b\n"
       "Try 'qopack list --help' for more information.\n"},
  };
  for (const auto& c : usage_errors) {
    const ToolRun run = Qopack(c.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.error);
  }

  // "--" ends the options: what follows is a name, even one like an option.
  WriteFile(dir_ / "-a.txt", "a");
  const ToolRun created = Qopack({"create", "--", "-x.res", "-a.txt"});
  EXPECT_EQ(created.exit_status, 0) << created.errors;
  EXPECT_EQ(ReadFile(dir_ / "-x.res"), BuildArchive({{"-A.TXT", "a"}}));
  const ToolRun listed = Qopack({"list", "--", "-x.res"});
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
}

// Any set of files with DOS names goes through qopack and qorun unchanged.
TEST_F(QopackTest, RoundTripOfGeneratedFileSets) {
  std::mt19937 random(20261222);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-!#$%&'()@^`{}~";
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TempDir work;
    fs::create_directory(work / "in");
    fs::create_directory(work / "out");
    std::map<std::string, std::string> packed;  // stored name -> data
    std::vector<std::string> arguments = {"create", "t.res"};
    const std::size_t count = 1 + pick(20);
    while (packed.size() < count) {
      std::string base(1 + pick(8), ' ');
      for (char& c : base) c = letters[pick(letters.size())];
      std::string name = base;
      if (pick(3) != 0) {
        name += '.';
        for (std::size_t i = 0, n = pick(4); i < n; ++i) name += letters[pick(letters.size())];
      }
      if (name.back() == '.') name.pop_back();
      if (packed.count(name) != 0) continue;
      const std::size_t size = pick(4) == 0 ? 0 : pick(pick(2) ? 100 : 300000);
      std::string data(size, '\0');
      for (char& c : data) c = static_cast<char>(random());
      // Stored in lower case: the archive holds the upper-case name.
      std::string host_name = name;
      for (char& c : host_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      WriteFile(work / "in" / host_name, data);
      arguments.push_back("in/" + host_name);
      packed[name] = data;
    }
    const ToolRun created = RunToolProcess(QopackBinary(), {work.path(), arguments, {}, {}});
    ASSERT_EQ(created.exit_status, 0) << created.errors;

    const ToolRun listed = RunToolProcess(QopackBinary(), {work.path(), {"list", "t.res"}, {}, {}});
    EXPECT_EQ(listed.exit_status, 0);
    for (const auto& [name, data] : packed) {
      EXPECT_NE(listed.output.find("  " + name + " "), std::string::npos) << name;
    }

    const ToolRun extracted = RunToolProcess(QorunBinary(), {work / "out", {"../t.res"}, {}, {}});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.output;
    std::map<std::string, std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(work / "out")) {
      unpacked[entry.path().filename().string()] = ReadFile(entry.path());
    }
    EXPECT_EQ(unpacked, packed);
  }
}

}  // namespace
}  // namespace qorun::testing
