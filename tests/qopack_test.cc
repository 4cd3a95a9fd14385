// qopack on the real file system, and the round trip through qorun.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <span>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// Runs the qopack binary on real files: building archives, listing them, refusing bad input,
// reading streams and parsing the command line. Each test works in the fixture's own temporary
// directory and compares exit status, output and archive bytes with literal text or with what
// BuildArchive makes of the same files. Refusal tables go through ExpectRefusals, and scripts that
// need pipes or FIFOs go through Shell and ExpectStored, which expects each script to write P.RES.
// The last test sends generated file sets through qopack and then qorun and expects the same bytes
// back.
TEST_F(QopackTest, CreatesWhatListShowsAndQorunExtracts) {
  fs::create_directory(dir_ / "in");
  WriteFile(dir_ / "in" / "readme.txt", "hello");
  WriteFile(dir_ / "in" / "longername", "");
  const ToolRun created = Qopack({"create", "game.res", "in/readme.txt", "in/longername"});
  ASSERT_EQ(created.exit_status, 0) << created.errors;
  // The stored names are the last parts of the paths, folded to DOS form, and the entries keep the
  // order of the arguments.
  EXPECT_EQ(ReadFile(dir_ / "game.res"),
            BuildArchive({{"README.TXT", "hello"}, {"LONGERNA.ME", ""}}));

  const ToolRun listed = Qopack({"list", "game.res"});
  EXPECT_EQ(listed.exit_status, 0);
  // The data start behind the 3-byte header and two entries of 22 bytes, at 47, and the second
  // entry follows the five bytes of the first at 52. An empty file still has an offset.
  EXPECT_EQ(listed.output,
            "    #  NAME              OFFSET        SIZE\n"
            "    0  README.TXT            47           5\n"
            "    1  LONGERNA.ME           52           0\n");
  // The two are the directory `in` and the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "no temporary file is left";
}

TEST_F(QopackTest, ListWarnsOfZeroFillAndStopsWhereQorunStops) {
  // Five entries of 22 bytes and the 3-byte header end at 113, where the two data bytes "ok"
  // begin. FAR points past the end, NEG has a negative offset, and a/b would be refused for its
  // name if the listing got that far.
  std::string archive = EncodeHeader(5);
  archive += EncodeEntry("GOOD", 113, 2) + EncodeEntry("FAR", 500, 4) + EncodeEntry("NEG", -1, 1) +
             EncodeEntry("a/b", 113, 1) + EncodeEntry("LAST", 113, 1);
  archive += "ok";
  WriteFile(dir_ / "x.res", archive);
  const ToolRun listed = Qopack({"list", "x.res"});
  // The status comes from the stop at NEG. Running past the end gives a warning and lets the
  // listing go on, but a stop ends it, with a/b and LAST counted as not reached.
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
  // The first two bytes, 0x68 and 0x69, read as a little-endian count give 0x6968 = 26984 entries.
  // The file ends right behind its 3-byte header, so entry 0 is shown empty and the other 26983
  // are counted as not reached.
  const ToolRun text = Qopack({"list", "notes.txt"});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_EQ(text.output,
            "    #  NAME              OFFSET        SIZE\n"
            "    0                         0           0\n"
            "       warning: the entry is cut by the end of the file\n"
            "       warning: qorun stops here with \"Bad file name or number\"\n"
            "       26983 more entries are not reached\n");
}

// Runs `script` under sh in the test's directory, with $QOPACK the binary:
// for the pipes and FIFOs that a shell makes.
ToolRun Shell(const TempDir& dir, const std::string& script) {
  // The path is put in single quotes here, but the scripts use $QOPACK without quotes. It
  // therefore must not contain a quote or a space, or the shell would split it.
  return RunToolProcess(
      "/bin/sh",
      {dir.path(), {"-c", "QOPACK='" + QopackBinary().string() + "'; " + script}, {}, {}});
}

// A command that fails with exactly `error`.
struct Refusal {
  std::vector<std::string> arguments;
  // The whole of standard error, with its final newline, so a second message would fail the
  // comparison.
  std::string error;
};

// Status 1 is for commands that were understood and then failed. Errors of usage have status 2 and
// do not belong in these tables. The archive itself is not looked at here: the caller checks
// afterwards that it is unchanged.
void ExpectRefusals(const TempDir& dir, std::span<const Refusal> refusals) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(::testing::PrintToString(refusal.arguments));
    // The child runs in the test's directory, so the relative names in the arguments come back
    // unchanged in the messages.
    const ToolRun run = RunToolProcess(QopackBinary(), {dir.path(), refusal.arguments, {}, {}});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, refusal.error);
  }
}

// A script for Shell that writes P.RES, which is to store `stored`.
struct StoringScript {
  const char* script;
  // The order counts, since the archive is compared byte for byte.
  std::vector<StoredFile> stored;
};

void ExpectStored(const TempDir& dir, std::span<const StoringScript> scripts) {
  for (const StoringScript& script : scripts) {
    SCOPED_TRACE(script.script);
    const ToolRun run = Shell(dir, script.script);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(ReadFile(dir / "P.RES"), BuildArchive(script.stored));
    // Without this, a script that wrote nothing could pass on the archive of the one before it.
    fs::remove(dir / "P.RES");
    // This is the FIFO that one of the scripts makes. For the others there is nothing to remove,
    // which is no error.
    fs::remove(dir / "ff");
  }
}

TEST_F(QopackTest, RefusalsLeaveAnExistingArchiveAsItWas) {
  WriteFile(dir_ / "old.res", "old archive");
  WriteFile(dir_ / "a.txt", "a");
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "A.TXT", "other a");
  WriteFile(dir_ / "bad.name.txt", "x");

  // Two files clash when their stored names are equal, whatever their host names. A clash names
  // the files in the order of the arguments, as the two a.txt cases show, and a directory such as
  // sub stands for the files in it.
  const Refusal cases[] = {
      {{"create", "old.res", "a.txt", "sub/A.TXT"},
       "qopack: a.txt and sub/A.TXT would both be stored as A.TXT\n"},
      {{"create", "old.res", "bad.name.txt"},
       "qopack: bad.name.txt: not a name that qorun can write (DOS 8.3 names only)\n"},
      {{"create", "old.res", "missing"}, "qopack: missing: No such file or directory\n"},
      {{"create", "old.res", "old.res"}, "qopack: old.res: is the archive itself\n"},
      {{"create", "old.res", "sub", "a.txt"},
       "qopack: sub/A.TXT and a.txt would both be stored as A.TXT\n"},
      {{"create", "nodir/new.res", "a.txt"}, "qopack: nodir/new.res: No such file or directory\n"},
      {{"create", "old.res", "a.txt/x"}, "qopack: a.txt/x: Not a directory\n"},
  };
  ExpectRefusals(dir_, cases);
  // Checked once after all the cases, so a single refusal that touched the archive is enough to
  // fail.
  EXPECT_EQ(ReadFile(dir_ / "old.res"), "old archive");
  // old.res, a.txt, sub and bad.name.txt: no refusal left a temporary file or a new archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4);
}

TEST_F(QopackTest, StreamsAreReadToTheirEnd) {
  // Far more than a pipe holds at once, so the tool has to go on reading until the end and cannot
  // rely on a single read.
  std::string big(3'000'000, '\0');
  std::mt19937 random(7);
  for (char& byte : big) byte = static_cast<char>(random());
  WriteFile(dir_ / "big", big);

  // A stream has no size to ask for beforehand. It is stored under the last part of its path,
  // folded, so /dev/stdin becomes STDIN, while `-` keeps its name unless --as gives another. The
  // writer of ff runs in the background because opening a FIFO waits for the other side, and
  // `timeout` ends it if qopack does not open the FIFO.
  const StoringScript cases[] = {
      {"printf 'data\\n' | $QOPACK create P.RES /dev/stdin", {{"STDIN", "data\n"}}},
      // Two streams of one archive, one far longer than a read, share the spool.
      {"mkfifo ff && { timeout 10 sh -c \"printf 'fifo bytes' >ff\" & } && cat big | $QOPACK "
       "create P.RES - ff",
       {{"-", big}, {"FF", "fifo bytes"}}},
      {"$QOPACK create P.RES - <big", {{"-", big}}},
      {"printf 'new' >n.txt && $QOPACK create P.RES n.txt && printf 'piped' | $QOPACK add P.RES - "
       "--as PIPED.TXT",
       {{"N.TXT", "new"}, {"PIPED.TXT", "piped"}}},
  };
  ExpectStored(dir_, cases);
  // What remains is `big` and the n.txt that the last script wrote; ExpectStored removed the rest.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "the spool leaves no file";
}

TEST_F(QopackTest, WhatIsNoFileOrStreamIsRefused) {
  WriteFile(dir_ / "a.txt", "a");
  ASSERT_EQ(Qopack({"create", "A.RES", "a.txt"}).exit_status, 0);
  // Kept to show that the refused create, add and replace leave the archive as it was.
  const std::string archive = ReadFile(dir_ / "A.RES");
  // /dev/zero has no end, so reading it like a stream would not finish. The same refusal holds for
  // input files and for archives to list.
  const Refusal cases[] = {
      {{"create", "A.RES", "/dev/zero"}, "qopack: /dev/zero: not a regular file\n"},
      {{"add", "A.RES", "/dev/zero"}, "qopack: /dev/zero: not a regular file\n"},
      {{"replace", "A.RES", "A.TXT", "/dev/zero"}, "qopack: /dev/zero: not a regular file\n"},
      // Standard input is /dev/null here.
      {{"create", "A.RES", "-"}, "qopack: -: not a regular file\n"},
      {{"list", "-"}, "qopack: -: not a regular file\n"},
      {{"list", "/dev/zero"}, "qopack: /dev/zero: not a regular file\n"},
  };
  ExpectRefusals(dir_, cases);
  EXPECT_EQ(ReadFile(dir_ / "A.RES"), archive);

  // An archive on a pipe cannot be read at its offsets; on a file it can.
  for (const char* script : {"cat A.RES | $QOPACK list /dev/stdin", "cat A.RES | $QOPACK list -",
                             "cat A.RES | $QOPACK extract -"}) {
    // The scripts end in qopack, so the shell's exit status is the tool's and not that of `cat`.
    const ToolRun run = Shell(dir_, script);
    EXPECT_EQ(run.exit_status, 1) << script;
    // Just the ending is compared, because the name in front differs between /dev/stdin and `-`.
    EXPECT_TRUE(run.errors.ends_with(": not seekable\n")) << run.errors;
    EXPECT_EQ(run.output, "");
  }
  // The redirection makes standard input the file itself, in which the tool can seek.
  const ToolRun listed = Shell(dir_, "$QOPACK list - <A.RES");
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("A.TXT"), std::string::npos);
}

TEST_F(QopackTest, CreateTakesADirectorysFilesOrAList) {
  fs::create_directories(dir_ / "in" / "sub");
  WriteFile(dir_ / "in" / "b.txt", "b");
  WriteFile(dir_ / "in" / "a.txt", "a");
  WriteFile(dir_ / "in" / "sub" / "c.txt", "c");
  ASSERT_EQ(::mkfifo((dir_ / "in" / "fifo").c_str(), 0644), 0);  // skipped, never waited for
  // The target is relative to the link's directory. The link is stored under its own name, LINK,
  // with the bytes of a.txt.
  fs::create_symlink("a.txt", dir_ / "in" / "link");
  // The blank line is there to be passed over, and the order differs from the alphabet so that the
  // cases can show that a list's order is kept.
  WriteFile(dir_ / "list", "in/sub/c.txt\n\nin/a.txt\n");
  // The length is given because the text holds zero bytes: 8 + 1 for in/b.txt and 6 + 1 for in/sub
  // make 16.
  WriteFile(dir_ / "list0", std::string("in/b.txt\0in/sub\0", 16));

  // Files of a directory are stored sorted, although b.txt was created first. Subdirectories are
  // passed over without -r, and with it their files follow. Files named as arguments come before
  // those of a list, and a directory named in a list stands for its files, as in/sub does in
  // list0.
  const StoringScript cases[] = {
      {"$QOPACK create P.RES in", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"LINK", "a"}}},
      {"$QOPACK create -r P.RES in/",
       {{"A.TXT", "a"}, {"B.TXT", "b"}, {"LINK", "a"}, {"C.TXT", "c"}}},
      {"$QOPACK create P.RES in/b.txt -T list", {{"B.TXT", "b"}, {"C.TXT", "c"}, {"A.TXT", "a"}}},
      {"$QOPACK create P.RES --null -T list0", {{"B.TXT", "b"}, {"C.TXT", "c"}}},
      {"cat list | $QOPACK create P.RES --files-from -", {{"C.TXT", "c"}, {"A.TXT", "a"}}},
  };
  ExpectStored(dir_, cases);

  // Added after the cases above, where it would have clashed with in/a.txt under -r.
  WriteFile(dir_ / "in" / "sub" / "A.TXT", "other a");
  WriteFile(dir_ / "empty", "");
  const Refusal refusals[] = {
      {{"create", "-r", "P.RES", "in"},
       "qopack: in/a.txt and in/sub/A.TXT would both be stored as A.TXT\n"},
      {{"create", "P.RES", "-T", "missing"}, "qopack: missing: No such file or directory\n"},
      {{"create", "P.RES", "-T", "empty"}, "qopack: P.RES: no files to store\n"},
  };
  ExpectRefusals(dir_, refusals);
  // ExpectStored removed the last P.RES, so one found here would come from a refused command.
  EXPECT_FALSE(fs::exists(dir_ / "P.RES"));
}

TEST_F(QopackTest, ConventionalCommandLine) {
  const ToolRun help = Qopack({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.output.starts_with("Checks, lists, extracts and builds")) << help.output;
  EXPECT_NE(help.output.find("Usage: qopack [OPTIONS] SUBCOMMAND"), std::string::npos);
  const ToolRun list_help = Qopack({"list", "--help"});
  EXPECT_EQ(list_help.exit_status, 0);
  EXPECT_NE(list_help.output.find("Usage: qopack list [OPTIONS] ARCHIVE"), std::string::npos);
  const ToolRun help_list = Qopack({"help", "list"});
  EXPECT_EQ(help_list.exit_status, 0) << help_list.errors;
  // `help list` and `list --help` must print the same text, as must `help` and `--help` below.
  EXPECT_EQ(help_list.output, list_help.output);
  EXPECT_EQ(Qopack({"help"}).output, help.output);
  const ToolRun version = Qopack({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // QORUN_VERSION is a string literal that the compiler joins with its neighbours, so the expected
  // text follows the build.
  EXPECT_EQ(version.output, "qopack " QORUN_VERSION "\n");

  // Each message ends with a hint at the help to read. An option is named by its long form even
  // when the short one was typed, so -C is reported as --directory.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } usage_errors[] = {
      {{}, "qopack: a command is required\nTry 'qopack --help' for more information.\n"},
      {{"frobnicate"},
       "qopack: unknown command 'frobnicate'\nTry 'qopack --help' for more information.\n"},
      {{"--frobnicate"},
       "qopack: unknown option '--frobnicate'\nTry 'qopack --help' for more information.\n"},
      {{"create", "x.res"},
       "qopack: FILE is required\nTry 'qopack create --help' for more information.\n"},
      {{"list"}, "qopack: ARCHIVE is required\nTry 'qopack list --help' for more information.\n"},
      {{"list", "a", "b"},
       "qopack: unexpected argument 'b'\nTry 'qopack list --help' for more information.\n"},
      {{"list", "-x", "a"},
       "qopack: unknown option '-x'\nTry 'qopack list --help' for more information.\n"},
      // Behind "--" no word is an option.
      {{"list", "a", "--", "-x"},
       "qopack: unexpected argument '-x'\nTry 'qopack list --help' for more information.\n"},
      {{"list", "--", "a", "-x"},
       "qopack: unexpected argument '-x'\nTry 'qopack list --help' for more information.\n"},
      {{"help", "frobnicate"},
       "qopack: unknown command 'frobnicate'\nTry 'qopack --help' for more information.\n"},
      {{"extract", "a", "-C", "x", "-C", "y"},
       "qopack: --directory: given more than once\n"
       "Try 'qopack extract --help' for more information.\n"},
      {{"extract", "a", "-C"},
       "qopack: --directory: needs a value\nTry 'qopack extract --help' for more information.\n"},
      // "--hash=" names no kind: the archive behind it is no kind either.
      {{"list", "--hash=", "a"},
       "qopack: --hash: needs a value\nTry 'qopack --help' for more information.\n"},
      {{"list", "--hash=crc32,foo", "a"},
       "qopack: --hash: 'foo' is not one of crc32, md5, sha1, sha256\n"
       "Try 'qopack list --help' for more information.\n"},
      {{"extract", "--case=title", "a"},
       "qopack: --case: 'title' is not one of upper, lower, stored\n"
       "Try 'qopack extract --help' for more information.\n"},
  };
  for (const auto& c : usage_errors) {
    const ToolRun run = Qopack(c.arguments);
    // Usage errors give 2, so that a script can tell them from a failure on a file, which gives 1.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.error);
  }

  // "--" ends the options: what follows is a name, even one like an option.
  WriteFile(dir_ / "-a.txt", "a");
  // Without the `--`, both names would be taken for options because of their first character.
  const ToolRun created = Qopack({"create", "--", "-x.res", "-a.txt"});
  EXPECT_EQ(created.exit_status, 0) << created.errors;
  EXPECT_EQ(ReadFile(dir_ / "-x.res"), BuildArchive({{"-A.TXT", "a"}}));
  const ToolRun listed = Qopack({"list", "--", "-x.res"});
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
}

// Every failure is "qopack: FILE: reason" on standard error, once.
TEST_F(QopackTest, FailuresAreToldOnStandardErrorOnce) {
  WriteFile(dir_ / "empty.res", "");
  WriteFile(dir_ / "a.res", BuildArchive({{"A.TXT", "a"}, {"B.TXT", "b"}}));
  // An empty name is shown as '' so that the message still has something in the place of the file.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"list", "empty.res"},
       "qopack: empty.res: the file is empty: qorun reports it as missing\n"},
      {{"list", ""}, "qopack: '': No such file or directory\n"},
      {{"check", ""}, "qopack: '': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ToolRun run = Qopack(c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.error);
  }

  // Standard output that cannot be written is one failure, whatever was to go there.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"list", "a.res"},
                                             {"list", "--json", "a.res"},
                                             {"list", "--hash=sha256", "a.res"},
                                             {"check", "a.res", "a.res"},
                                             {"check", "--json", "a.res"}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments[1]);
    // Writes to /dev/full fail with a full device. Output this short may stay in a buffer until
    // the end, so the tool has to notice a failed flush as well as a failed write.
    const ToolRun run = RunToolProcess(QopackBinary(), {dir_.path(), arguments, "/dev/full", {}});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "qopack: stdout: write error\n");
  }
  const ToolRun extracted =
      RunToolProcess(QopackBinary(), {dir_.path(), {"extract", "-O", "a.res"}, "/dev/full", {}});
  EXPECT_EQ(extracted.exit_status, 1);
  // Extraction to standard output gives the system's reason, where the listing commands above
  // report a plain write error.
  EXPECT_EQ(extracted.errors, "qopack: standard output: No space left on device\n");
}

// C1 control bytes (0x9B is CSI to a terminal) are escaped as C0 bytes are,
// and as \u00XX in JSON, where a reader could take U+0085 for a line break.
TEST_F(QopackTest, ControlBytesOfNamesAreEscaped) {
  // The literal is split because a hex escape takes every hex digit after it: "\x9B2J" would read
  // the 2 as part of the number. The last two entries share a name, which gives `check` a
  // replacement to warn about.
  WriteFile(dir_ / "c.res", BuildArchive({{"A\x9B"
                                           "2J",
                                           "a"},
                                          {"B\x85", "b"},
                                          {"B\x85", "c"}}));
  const ToolRun listed = Qopack({"list", "c.res"});
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("A\\x9B2J"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("B\\x85"), std::string::npos);
  const ToolRun json = Qopack({"list", "--json", "c.res"});
  // In the raw string the backslash is literal, so this looks for the six characters of the escape
  // and not for the control character.
  EXPECT_NE(json.output.find(R"("name":"A\u009B2J")"), std::string::npos) << json.output;
  EXPECT_NE(json.output.find(R"("dos_name":"B\u0085")"), std::string::npos);
  const ToolRun checked = Qopack({"check", "c.res"});
  // A duplicate name is a warning and not a failure: qorun extracts all three, and the later file
  // replaces the earlier.
  EXPECT_EQ(checked.output,
            "c.res: ok: qorun extracts all 3 entries\n"
            "c.res: warning: entry 2 (B\\x85) replaces entry 1 (B\\x85): both are written as "
            "B\\x85\n");
  const ToolRun verbose = Qopack({"extract", "-v", "c.res", "@0"});
  EXPECT_EQ(verbose.output, "A\\x9B2J\n");
  for (const ToolRun* run : {&listed, &json, &checked, &verbose}) {
    // Looks for the raw bytes anywhere in the output, which also covers names that the checks
    // above do not mention. An escaped byte is plain ASCII and does not match.
    EXPECT_EQ(run->output.find_first_of("\x85\x9B"), std::string::npos) << run->output;
  }
}

// Any set of files with DOS names goes through qopack and qorun unchanged.
TEST_F(QopackTest, RoundTripOfGeneratedFileSets) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20261222);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-!#$%&'()@^`{}~";
  // Gives a number from 0 to n - 1. `n` must not be zero, since it is the divisor.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Each round has its own directory, so files of an earlier one cannot turn up in the
    // comparison at the end.
    TempDir work;
    fs::create_directory(work / "in");
    fs::create_directory(work / "out");
    std::map<std::string, std::string> packed;  // stored name -> data
    std::vector<std::string> arguments = {"create", "t.res"};
    const std::size_t count = 1 + pick(20);
    // Counts distinct names and not attempts, so a round has between 1 and 20 files whatever names
    // are drawn twice.
    while (packed.size() < count) {
      std::string base(1 + pick(8), ' ');
      for (char& c : base) c = letters[pick(letters.size())];
      std::string name = base;
      // Two names in three get a dot, with an extension of 0 to 3 characters behind it.
      if (pick(3) != 0) {
        name += '.';
        for (std::size_t i = 0, n = pick(4); i < n; ++i) name += letters[pick(letters.size())];
      }
      // An extension of length 0 leaves a bare dot, which is dropped: "AB." becomes "AB". One pop
      // is enough because `letters` has no dot.
      if (name.back() == '.') name.pop_back();
      // A name drawn twice would clash in the archive and overwrite the first file's data, so
      // another is drawn.
      if (packed.count(name) != 0) continue;
      // One file in four is empty. Of the rest, about half are below 100 bytes and half go up to
      // nearly 300000.
      const std::size_t size = pick(4) == 0 ? 0 : pick(pick(2) ? 100 : 300000);
      std::string data(size, '\0');
      for (char& c : data) c = static_cast<char>(random());
      // Stored in lower case: the archive holds the upper-case name.
      std::string host_name = name;
      // The cast matters because tolower is undefined for negative values, which a plain char can
      // have. The drawn names have no small letters, so two of them cannot become the same host
      // name.
      for (char& c : host_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      WriteFile(work / "in" / host_name, data);
      // The directory in front also keeps a name that begins with "-" from being read as an
      // option.
      arguments.push_back("in/" + host_name);
      packed[name] = data;
    }
    const ToolRun created = RunToolProcess(QopackBinary(), {work.path(), arguments, {}, {}});
    ASSERT_EQ(created.exit_status, 0) << created.errors;

    const ToolRun listed = RunToolProcess(QopackBinary(), {work.path(), {"list", "t.res"}, {}, {}});
    EXPECT_EQ(listed.exit_status, 0);
    for (const auto& [name, data] : packed) {
      // The spaces on both sides make it match a whole name: "A" is not found inside "BA" or "AB".
      EXPECT_NE(listed.output.find("  " + name + " "), std::string::npos) << name;
    }

    const ToolRun extracted = RunToolProcess(QorunBinary(), {work / "out", {"../t.res"}, {}, {}});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.output;
    std::map<std::string, std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(work / "out")) {
      unpacked[entry.path().filename().string()] = ReadFile(entry.path());
    }
    // Comparing the two maps covers names and bytes together, so a missing file, an extra one and
    // a changed byte each fail.
    EXPECT_EQ(unpacked, packed);
  }
}

}  // namespace
}  // namespace qorun::testing
