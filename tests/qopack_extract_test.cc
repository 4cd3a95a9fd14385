// qopack extract: what it chooses, where it writes, and what it never touches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Runs the qopack binary on small archives and judges it by exit status, both output streams and
// the files left behind. SetUp gives each test a fresh x.res of five entries and an empty out
// directory, and the tests add whatever files, links or FIFOs their case needs. Most assertions
// compare whole directory listings, so a stray or missing file fails as surely as a wrong byte.
// Snapshot supports the one test that runs qorun and qopack over identical directories and expects
// the same result from both.
class QopackExtractTest : public QopackTest {
 protected:
  void SetUp() override {
    // The order here fixes the indexes that the tests use: @0 is readme.txt, @1 longername, @2
    // PIC1.PCX, @3 pic2.pcx and @4 DATA.BIN. The names mix cases, and longername has no dot and
    // ten characters, so that folding to a DOS name has something to change: its first eight
    // characters become the base and the last two the extension, LONGERNA.ME.
    WriteFile(dir_ / "x.res", BuildArchive({{"readme.txt", "hello"},
                                            {"longername", "long"},
                                            {"PIC1.PCX", "p1"},
                                            {"pic2.pcx", "p2"},
                                            {"DATA.BIN", "data"}}));
    fs::create_directory(dir_ / "out");
  }
};

// A member may be given as stored, as its DOS name, as a glob or as @index, in either case of
// letters. Members that repeat or overlap write an entry once, and one that matches nothing is
// reported without stopping the others.
TEST_F(QopackExtractTest, MembersChooseByFoldedNameGlobOrIndex) {
  const Names all = {"DATA.BIN", "LONGERNA.ME", "PIC1.PCX", "PIC2.PCX", "README.TXT"};
  // In `p?c[2-9].*` the set leaves out PIC1.PCX, whose digit is 1, so PIC2.PCX alone remains. In
  // the last case @9 is a well-formed index past the five entries, which makes it a missing member
  // with status 1 and not a usage error.
  const struct {
    Names members;
    Names written;
    int status;
    std::string errors;
  } cases[] = {
      {{}, all, 0, ""},
      {{"readme.txt"}, {"README.TXT"}, 0, ""},
      {{"README.TXT"}, {"README.TXT"}, 0, ""},
      {{"longername"}, {"LONGERNA.ME"}, 0, ""},
      {{"Longerna.me"}, {"LONGERNA.ME"}, 0, ""},
      {{"*.pcx"}, {"PIC1.PCX", "PIC2.PCX"}, 0, ""},
      {{"p?c[2-9].*"}, {"PIC2.PCX"}, 0, ""},
      {{"*"}, all, 0, ""},
      {{"@4"}, {"DATA.BIN"}, 0, ""},
      {{"@0", "d*", "@0"}, {"DATA.BIN", "README.TXT"}, 0, ""},
      {{"nothere", "@9", "@1"},
       {"LONGERNA.ME"},
       1,
       "qopack: nothere: not in the archive\nqopack: @9: not in the archive\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.members));
    // The directory is emptied for each case, because files left from the one before would show up
    // in the listing.
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    Names arguments = {"extract", "x.res", "-C", "out"};
    arguments.insert(arguments.end(), c.members.begin(), c.members.end());
    const ToolRun run = Qopack(arguments);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(SortedNames(dir_ / "out"), c.written);
  }
  // out still holds the result of the last case, which extracted @1.
  EXPECT_EQ(ReadFile(dir_ / "out" / "LONGERNA.ME"), "long");
  // With -C, nothing may land beside the archive in the working directory.
  EXPECT_EQ(SortedNames(dir_.path()), (Names{"out", "x.res"}));

  for (const char* malformed : {"@x", "@", "@-1", "@1a"}) {
    const ToolRun run = Qopack({"extract", "x.res", malformed});
    // A malformed index is an error of usage, hence status 2, where a member that is not in the
    // archive gives 1.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.errors, std::string("qopack: ") + malformed +
                              ": not an entry index (@0 is the first entry)\n");
  }
}

TEST_F(QopackExtractTest, NamesWhereAndHow) {
  // Without -C the file goes to the working directory, and -v prints the path with no directory in
  // front.
  const ToolRun here = Qopack({"extract", "-v", "x.res", "@0"});
  EXPECT_EQ(here.exit_status, 0);
  EXPECT_EQ(here.output, "README.TXT\n");
  EXPECT_EQ(ReadFile(dir_ / "README.TXT"), "hello");

  const ToolRun lower = Qopack({"extract", "--case=lower", "-v", "-C", "out", "x.res"});
  EXPECT_EQ(lower.exit_status, 0) << lower.errors;
  // The lines follow the archive's order, not the alphabet, and carry the directory given to -C.
  EXPECT_EQ(lower.output,
            "out/readme.txt\nout/longerna.me\nout/pic1.pcx\nout/pic2.pcx\nout/data.bin\n");
  // The lower-case files have to go first: extraction writes over an existing file whose name
  // folds alike and keeps that file's spelling, so the stored spellings would not appear.
  fs::remove_all(dir_ / "out");
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(Qopack({"extract", "--case", "stored", "-C", "out", "x.res"}).exit_status, 0);
  // The listing is in byte order, which puts capitals before small letters.
  EXPECT_EQ(SortedNames(dir_ / "out"),
            (Names{"DATA.BIN", "PIC1.PCX", "longername", "pic2.pcx", "readme.txt"}));

  // The archive itself is never replaced, even when an entry names it.
  WriteFile(dir_ / "X.RES", BuildArchive({{"X.RES", "not the archive"}}));
  // With no -C, the target X.RES in the working directory is the archive being read. The entry is
  // refused and the status is 1.
  const ToolRun protect = Qopack({"extract", "X.RES"});
  EXPECT_EQ(protect.exit_status, 1);
  EXPECT_EQ(protect.errors, "qopack: X.RES: is the archive itself: left as it is\n");
}

TEST_F(QopackExtractTest, ExistingFilesReplacedOrKept) {
  WriteFile(dir_ / "out" / "README.TXT", "old");
  // Under -k an existing file is no failure: the status stays 0, and -v names just DATA.BIN, the
  // one file written.
  const ToolRun kept = Qopack({"extract", "-k", "-v", "-C", "out", "x.res", "readme.txt", "@4"});
  EXPECT_EQ(kept.exit_status, 0);
  EXPECT_EQ(kept.output, "out/DATA.BIN\n");
  EXPECT_EQ(ReadFile(dir_ / "out" / "README.TXT"), "old");

  // Without -k the old file is replaced, and no option is needed to ask for it.
  const ToolRun replaced = Qopack({"extract", "-C", "out", "x.res", "readme.txt"});
  EXPECT_EQ(replaced.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out" / "README.TXT"), "hello");
  EXPECT_EQ(SortedNames(dir_ / "out"), (Names{"DATA.BIN", "README.TXT"})) << "no temporary left";
}

// Each name in `directory` with what it is: a link and where it leads, or a
// file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::directory_iterator(directory)) {
    // The link test has to come first, since ReadFile on a link would give the bytes of its target
    // and hide that a link is still there.
    snapshot[entry.path().filename().string()] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry).string() : ReadFile(entry.path());
  }
  return snapshot;
}

TEST_F(QopackExtractTest, WritesOverTheFilesThatQorunWritesOver) {
  // Both tools start from the same files, with spellings that differ from the DOS names, so that
  // any difference between the two results comes from the tools.
  for (const char* tool : {"qorun", "qopack"}) {
    const fs::path out = dir_ / tool;
    fs::create_directory(out);
    WriteFile(out / "readme.txt", "old");
    WriteFile(out / "pic1.pcx", "old");
    WriteFile(out / "Pic1.Pcx", "old");  // the first in byte order of those that fold alike
    WriteFile(out / "DATA.BIN", "old");
    // The target is relative to the link's own directory, so both links lead to the one `outside`
    // file beside the two directories.
    fs::create_symlink("../outside", out / "Longerna.me");
  }
  WriteFile(dir_ / "outside", "secret");
  // qorun extracts into its working directory, so it runs inside its own and reaches the archive
  // through `..`.
  const ToolRun qorun = RunToolProcess(QorunBinary(), {dir_ / "qorun", {"../x.res"}, {}, {}});
  ASSERT_EQ(qorun.exit_status, 0) << qorun.output;
  const ToolRun qopack = Qopack({"extract", "-C", "qopack", "x.res"});
  ASSERT_EQ(qopack.exit_status, 0) << qopack.errors;

  // An existing spelling is kept, and PIC2.PCX, which had no file before, gets the upper-case
  // name. Of the two spellings of PIC1.PCX one is written and the other stays old. Longerna.me
  // shows bytes and no arrow: the link was replaced by a regular file, and `outside` keeps its
  // contents.
  const std::map<std::string, std::string> expected = {
      {"readme.txt", "hello"}, {"Longerna.me", "long"}, {"Pic1.Pcx", "p1"},
      {"pic1.pcx", "old"},     {"PIC2.PCX", "p2"},      {"DATA.BIN", "data"}};
  EXPECT_EQ(Snapshot(dir_ / "qorun"), expected);
  EXPECT_EQ(Snapshot(dir_ / "qopack"), expected);
  EXPECT_EQ(ReadFile(dir_ / "outside"), "secret");
}

TEST_F(QopackExtractTest, ToStandardOutputInArchiveOrder) {
  // @3 is asked for first, yet readme.txt comes out first because it is entry 0. The names of -v
  // go to standard error here, which keeps standard output to the entries' bytes alone.
  const ToolRun run = Qopack({"extract", "-O", "-v", "x.res", "@3", "readme.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "hellop2");
  EXPECT_EQ(run.errors, "README.TXT\nPIC2.PCX\n");
  EXPECT_EQ(SortedNames(dir_.path()), (Names{"out", "x.res"}));

  // Zeros past the end of the archive are written out, not skipped.
  std::string cut = BuildArchive({{"A.TXT", "abcd"}});
  // The archive ends after "ab", while its entry still declares four bytes.
  cut.resize(cut.size() - 2);
  WriteFile(dir_ / "cut.res", cut);
  const fs::path file = dir_ / "stdout";
  // Standard output is a regular file here, so zeros that were left out would show as a file of
  // two bytes instead of four.
  WriteFile(file, "");
  const ToolRun zeros =
      RunToolProcess(QopackBinary(), {dir_.path(), {"extract", "-O", "cut.res"}, file, {}});
  EXPECT_EQ(zeros.exit_status, 1);
  // The explicit length is needed, since a plain literal would end at the first zero byte.
  EXPECT_EQ(ReadFile(file), std::string("ab\0\0", 4));
  EXPECT_EQ(zeros.errors,
            "qopack: cut.res: entry 0 (A.TXT) passes the end of the file: 2 bytes were written as "
            "zeros\n");
}

TEST_F(QopackExtractTest, LinksAndOtherFilesInTheDirectoryAreNeverFollowed) {
  WriteFile(dir_ / "outside.txt", "secret");
  // Each of four entries meets a different obstacle: a link to a file, a dangling link, a FIFO and
  // a directory. DATA.BIN has none and must still be written.
  fs::create_symlink(dir_ / "outside.txt", dir_ / "out" / "README.TXT");
  fs::create_symlink(dir_ / "nowhere", dir_ / "out" / "LONGERNA.ME");
  ASSERT_EQ(::mkfifo((dir_ / "out" / "PIC1.PCX").c_str(), 0644), 0);
  fs::create_directory(dir_ / "out" / "PIC2.PCX");
  // The directory given to -C may itself be a link. It is the entries' own targets that are not
  // followed.
  fs::create_directory_symlink(dir_ / "out", dir_ / "via");

  const ToolRun run = Qopack({"extract", "-C", "via", "x.res"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "qopack: via/PIC1.PCX: not a regular file: left as it is\n"
            "qopack: via/PIC2.PCX: Is a directory\n");
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "secret");
  // symlink_status looks at the path itself, so this also rules out that anything was created
  // through the dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "nowhere")));
  for (const char* name : {"README.TXT", "LONGERNA.ME", "DATA.BIN"}) {
    // Both links are now regular files in their own right, which plain status could not tell from
    // links that lead to files.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out" / name))) << name;
  }
  EXPECT_EQ(ReadFile(dir_ / "out" / "README.TXT"), "hello");
  EXPECT_EQ(ReadFile(dir_ / "out" / "LONGERNA.ME"), "long");
  EXPECT_TRUE(fs::is_fifo(dir_ / "out" / "PIC1.PCX"));
  EXPECT_EQ(SortedNames(dir_ / "out"),
            (Names{"DATA.BIN", "LONGERNA.ME", "PIC1.PCX", "PIC2.PCX", "README.TXT"}));

  // -k keeps a link as it is, too.
  fs::remove(dir_ / "out" / "README.TXT");
  fs::create_symlink(dir_ / "outside.txt", dir_ / "out" / "README.TXT");
  // A link counts as an existing file for -k, so the entry is passed over and the status is 0.
  EXPECT_EQ(Qopack({"extract", "-k", "-C", "out", "x.res", "@0"}).exit_status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "README.TXT"));
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "secret");
}

TEST_F(QopackExtractTest, RefusedEntriesAreSkippedAndTheRestGoOn) {
  // Four entries put the data at 3 + 4 * 22 = 91. C.TXT starts at 92 and wants four bytes, but
  // just "bc" is left, so two zeros follow.
  WriteFile(dir_ / "bad.res",
            BuildRawArchive(
                {{"A.TXT", 91, 1}, {"..\\X", 91, 1}, {"B.TXT", -1, 1}, {"C.TXT", 92, 4}}, "abc"));
  // qorun would stop at entry 1, while qopack reports each refused entry, goes on to the next and
  // ends with status 1. The backslash in the name is printed as \x5C.
  const ToolRun run = Qopack({"extract", "-C", "out", "bad.res"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(
      run.errors,
      "qopack: bad.res: entry 1 (..\\x5CX) skipped: qorun stops there with \"Bad file name\"\n"
      "qopack: bad.res: entry 2 (B.TXT) skipped: qorun stops there with \"Bad record "
      "number\"\n"
      "qopack: bad.res: entry 3 (C.TXT) passes the end of the file: 2 bytes were written as "
      "zeros\n");
  EXPECT_EQ(SortedNames(dir_ / "out"), (Names{"A.TXT", "C.TXT"}));
  EXPECT_EQ(ReadFile(dir_ / "out" / "C.TXT"), std::string("bc\0\0", 4));
  // The entry named with `..` left nothing in the parent of out.
  EXPECT_EQ(SortedNames(dir_.path()), (Names{"bad.res", "out", "x.res"}));

  // The directory given to -C has to exist beforehand.
  const ToolRun missing = Qopack({"extract", "-C", "nodir", "x.res"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.errors, "qopack: nodir: No such file or directory\n");
}

}  // namespace
}  // namespace qorun::testing
