/*
 * Runs the whole tool against a fake disk and a fake console and checks what a user would see:
 * exit status, console text and the files left behind. A test fills FakeFileServices, hands it to
 * RunTool with a command tail and then reads the same object, which holds both the resource and
 * the extracted files. A failure ends the run with a report made of a message and an address, and
 * the address tells which step failed, so the tests fix both. Files finished before the failure
 * stay.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format/resource_writer.h"
#include "run/failure_report.h"
#include "tests/support/archive_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace qorun {
namespace {

using testing::BuildArchive;
using testing::FakeConsole;
using testing::FakeFileServices;
using testing::FakeOperation;
using testing::kBannerLine;
using testing::Report;

// Names without a directory resolve to C:\WORK, so the argument TARVO.RES means this path.
const std::string kResource = "C:\\WORK\\TARVO.RES";

// Takes the name as the archive stores it; the file itself goes by the folded name, so
// "readme.txt" is reported and README.TXT is made.
std::string Written(std::string_view name) { return std::string(name) + " written\r\n"; }

struct Outcome {
  ExitStatus status;
  std::string output;
};

Outcome RunTool(std::string_view tail, FakeFileServices& files, bool interactive = false) {
  FakeConsole console(interactive);
  const ExitStatus status = Run(tail, files, console);
  // Checked on each run, failures included: every way out of Run has to close its files.
  EXPECT_EQ(files.open_files(), 0) << "a file was left open";
  EXPECT_LE(files.most_open_files(), 2);
  return {status, console.output()};
}

// Leading spaces go but a leading tab stays, trailing spaces stay, and a carriage return or a zero
// byte ends the argument. Only ASCII letters are raised: the byte 0xE9 is left as it is.
TEST(FormArgumentTest, TakesTheWholeTailUpperCased) {
  const struct {
    std::string tail;
    std::string argument;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {" tarvo.res", "TARVO.RES"},
      {"  two words ", "TWO WORDS "},
      {"\tx", "\tX"},
      {"\xe9t\xe9", "\xe9T\xe9"},
      {" x.res\ry", "X.RES"},
      {std::string(" x\0y", 4), "X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormArgument(c.tail), c.argument) << c.tail;
  }
}

TEST(RunTest, EmptyArgumentShowsUsage) {
  // The last tail is cut at the carriage return, which leaves only a space.
  for (const std::string tail : {"", "   ", " \r tarvo.res"}) {
    FakeFileServices files;
    const Outcome outcome = RunTool(tail, files);
    EXPECT_EQ(outcome.status, ExitStatus::kSuccess);
    EXPECT_EQ(outcome.output,
              kBannerLine + "Usage: qorun [resource file]\r\nExample: qorun tarvo.res\r\n");
    EXPECT_TRUE(files.files().empty());
  }
}

TEST(RunTest, ExtractsEveryEntryInDirectoryOrder) {
  FakeFileServices files;
  files.AddFile(kResource, BuildArchive({{"readme.txt", "Hello\r\n"},
                                         {"LONGERNAME", std::string(5000, 'x')},
                                         {"EMPTY", ""}}));
  // An entry without data still empties the file that is there.
  files.AddFile("C:\\WORK\\EMPTY", "old contents");

  const Outcome outcome = RunTool(" tarvo.res", files);

  EXPECT_EQ(outcome.status, ExitStatus::kSuccess);
  EXPECT_EQ(outcome.output,
            kBannerLine + Written("readme.txt") + Written("LONGERNAME") + Written("EMPTY"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\README.TXT"), "Hello\r\n");
  EXPECT_EQ(files.Bytes("C:\\WORK\\LONGERNA.ME"), std::string(5000, 'x'));
  EXPECT_EQ(files.Bytes("C:\\WORK\\EMPTY"), "");
}

TEST(RunTest, CountOfZeroOrBelowWalksNothing) {
  for (const std::int16_t count : std::initializer_list<std::int16_t>{0, -1, -32768}) {
    FakeFileServices files;
    // An entry does follow the header, so a count of -1 taken as 65535 would show up as a second
    // file.
    files.AddFile(kResource, EncodeHeader(count) + EncodeEntry("A", 0, 1));
    const Outcome outcome = RunTool("TARVO.RES", files);
    EXPECT_EQ(outcome.status, ExitStatus::kSuccess);
    EXPECT_EQ(outcome.output, kBannerLine);
    EXPECT_EQ(files.files().size(), 1u);
  }
}

TEST(RunTest, WalksTheLargestCount) {
  std::string archive = EncodeHeader(32767);
  // Entry n reads n % 2 bytes at offset n, so the two names overwrite their files by turns. Of n =
  // 0 to 32766, 16384 are even and 16383 odd.
  for (int n = 0; n < 32767; ++n) archive += EncodeEntry(n % 2 ? "ODD" : "EVEN", n, n % 2);
  FakeFileServices files;
  files.AddFile(kResource, archive);

  const Outcome outcome = RunTool("TARVO.RES", files);

  EXPECT_EQ(outcome.status, ExitStatus::kSuccess);
  EXPECT_EQ(outcome.output.size(),
            kBannerLine.size() + 16383 * Written("ODD").size() + 16384 * Written("EVEN").size());
  // The last entry of each name: 32766 is empty, 32765 holds the byte at 32765.
  EXPECT_EQ(files.Bytes("C:\\WORK\\EVEN"), "");
  EXPECT_EQ(files.Bytes("C:\\WORK\\ODD"), archive.substr(32765, 1));
}

TEST(RunTest, StoredDataRunningPastTheEndReadsAsZeros) {
  FakeFileServices files;
  // The directory ends at 3 + 2 * 22 = 47, where the 3 bytes of TAIL start; the other 7 of its 10
  // are read past the end. BEYOND starts past the end.
  std::string archive =
      EncodeHeader(2) + EncodeEntry("TAIL", 47, 10) + EncodeEntry("BEYOND", 900, 3);
  archive += "abc";
  files.AddFile(kResource, archive);

  const Outcome outcome = RunTool("TARVO.RES", files);

  EXPECT_EQ(outcome.output, kBannerLine + Written("TAIL") + Written("BEYOND"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\TAIL"), std::string("abc\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(files.Bytes("C:\\WORK\\BEYOND"), std::string(3, '\0'));
}

TEST(RunTest, DataMayOverlapTheDirectory) {
  FakeFileServices files;
  const std::string archive = EncodeHeader(1) + EncodeEntry("SELF", 0, 25);
  files.AddFile(kResource, archive);
  RunTool("TARVO.RES", files);
  EXPECT_EQ(files.Bytes("C:\\WORK\\SELF"), archive);
}

TEST(RunTest, LaterEntryOfTheSameNameReplacesTheEarlier) {
  FakeFileServices files;
  // Both names fold to SAME.TXT. The second text is shorter, so anything left of the first would
  // show.
  files.AddFile(kResource, BuildArchive({{"same.txt", "first, longer"}, {"SAME.TXT", "second"}}));
  const Outcome outcome = RunTool("TARVO.RES", files);
  EXPECT_EQ(outcome.output, kBannerLine + Written("same.txt") + Written("SAME.TXT"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\SAME.TXT"), "second");
}

TEST(RunTest, MissingResourceFileLeavesNothingBehind) {
  FakeFileServices files;
  // The trailing space belongs to the argument and so shows up in the message.
  const Outcome outcome = RunTool(" tarvo.res ", files);
  EXPECT_EQ(outcome.status, ExitStatus::kFailure);
  EXPECT_EQ(outcome.output, kBannerLine + "Can't find TARVO.RES \r\n");
  // Looking for the resource can create it as an empty file, which is removed again; the table of
  // failures below has a case where that removal fails.
  EXPECT_TRUE(files.files().empty());
}

TEST(RunTest, EmptyResourceFileCountsAsMissingButStays) {
  FakeFileServices files;
  files.AddFile(kResource, "");
  const Outcome outcome = RunTool("tarvo.res", files);
  EXPECT_EQ(outcome.status, ExitStatus::kFailure);
  EXPECT_EQ(outcome.output, kBannerLine + "Can't find TARVO.RES\r\n");
  // An empty file that was there before must not be removed like one the search created.
  EXPECT_TRUE(files.Exists(kResource));
}

TEST(RunTest, ReadOnlyOutputIsRefusedOnlyWhenAByteIsDue) {
  FakeFileServices files;
  // KEPT has no bytes, so the read-only file is not written to: it is reported as written and
  // keeps its content. LOCKED gets past the opening too and fails at its first byte, at 1100:00B6
  // and not at the 1200:001E of a refused name.
  files.AddFile(kResource, BuildArchive({{"KEPT", ""}, {"LOCKED", "data"}}));
  files.AddFile("C:\\WORK\\KEPT", "kept", /*read_only=*/true);
  files.AddFile("C:\\WORK\\LOCKED", "locked", /*read_only=*/true);

  const Outcome outcome = RunTool("TARVO.RES", files);

  EXPECT_EQ(outcome.output,
            kBannerLine + Written("KEPT") + Report("Path/File access error", "1100:00B6"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\KEPT"), "kept");
  EXPECT_EQ(files.Bytes("C:\\WORK\\LOCKED"), "locked");
}

TEST(RunTest, DiskFullKeepsEveryByteWrittenBefore) {
  FakeFileServices files;
  const std::string archive = BuildArchive({{"A", "0123456789"}, {"B", "abcdefghij"}, {"C", "z"}});
  files.AddFile(kResource, archive);
  // The resource counts against the capacity. Of the 14 bytes beyond it A takes 10, which leaves 4
  // for B: "abcd".
  files.SetCapacity(std::ssize(archive) + 14);

  const Outcome outcome = RunTool("TARVO.RES", files);

  EXPECT_EQ(outcome.status, ExitStatus::kFailure);
  EXPECT_EQ(outcome.output, kBannerLine + Written("A") + Report("Disk full", "1100:00B6"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\A"), "0123456789");
  EXPECT_EQ(files.Bytes("C:\\WORK\\B"), "abcd");
  EXPECT_FALSE(files.Exists("C:\\WORK\\C"));
}

TEST(RunTest, OverflowStopsAtTheReadLimitWithTheBytesBeforeIt) {
  FakeFileServices files;
  // The offset is 2^31 - 3, so two bytes, at 2^31 - 3 and 2^31 - 2, lie in front of the read limit
  // and come out as zeros; the third fails.
  files.AddFile(kResource, EncodeHeader(1) + EncodeEntry("EDGE", 0x7FFFFFFD, 5));
  const Outcome outcome = RunTool("TARVO.RES", files);
  EXPECT_EQ(outcome.output, kBannerLine + Report("Overflow", "1100:00B6"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\EDGE"), std::string(2, '\0'));
}

TEST(RunTest, FailureReportWaitsForAKeyOnlyAtTheConsole) {
  for (const bool interactive : {false, true}) {
    FakeFileServices files;
    files.AddFile(kResource, EncodeHeader(1) + EncodeEntry("", 0, 0));
    const Outcome outcome = RunTool("TARVO.RES", files, interactive);
    std::string expected = kBannerLine + Report("Bad file name or number", "1200:001E");
    if (interactive) expected += "\r\nHit any key to return to system<key>\r\n";
    EXPECT_EQ(outcome.output, expected);
  }
}

// Every message of the table, produced the way the tool meets it.
TEST(RunTest, EveryFailureEndsWithItsReport) {
  const std::string one_entry = BuildArchive({{"OUT.DAT", "payload"}});
  struct Case {
    std::string what;
    std::string tail;
    // May be empty, and then the disk holds no resource. The loop tests for this, since calling an
    // empty std::function throws.
    std::function<void(FakeFileServices&)> setup;
    std::string message;
    std::string place;
  };
  const auto resource = [](std::string bytes) {
    // Copies the bytes, because the setup runs only later, in the loop below.
    return [bytes](FakeFileServices& files) { files.AddFile(kResource, bytes); };
  };
  const auto entry_named = [](std::string name) {
    return [name](FakeFileServices& files) {
      // FIRST is extracted before the bad name is met, so the report follows other output.
      files.AddFile(kResource, BuildArchive({{"FIRST", "1"}, {name, "x"}}));
    };
  };
  // The resource is added before `extra` runs, so that a full or protected disk is met by the tool
  // and not by the setup.
  const auto with = [&](std::function<void(FakeFileServices&)> extra) {
    return [one_entry, extra](FakeFileServices& files) {
      files.AddFile(kResource, one_entry);
      extra(files);
    };
  };
  const Case cases[] = {
      {"empty entry name", "TARVO.RES", entry_named(""), "Bad file name or number", "1200:001E"},
      {"tab in the argument", "\tTARVO.RES", {}, "Bad file name", "1000:0024"},
      {"wildcard argument", "*.RES", {}, "Bad file name", "1000:0024"},
      {"directory part", "TARVO.RES", entry_named("SUB\\X"), "Bad file name", "1200:001E"},
      {"root part", "TARVO.RES", entry_named("/X"), "Bad file name", "1200:001E"},
      {"drive part", "TARVO.RES", entry_named("C:X"), "Bad file name", "1200:001E"},
      // "." and ".." name directories, which no file can be written over.
      {"parent part", "TARVO.RES", entry_named(".."), "Path/File access error", "1200:001E"},
      {"dot part", "TARVO.RES", entry_named("."), "Path/File access error", "1200:001E"},
      {"dotted part", "TARVO.RES", entry_named(".X"), "Bad file name", "1200:001E"},
      {"refused byte", "TARVO.RES", entry_named("A|B"), "Bad file name", "1200:001E"},
      {"the resource itself", "TARVO.RES", entry_named("tarvo.res"), "File already open",
       "1200:001E"},
      {"the resource folded", "TARVO.RES ", entry_named("TARVO.RESOURCE"), "File already open",
       "1200:001E"},
      {"a link to the resource", "TARVO.RES",
       [](FakeFileServices& files) {
         // The entry's name differs from the resource's, so only the file behind the link tells
         // that it is the open resource.
         files.AddFile(kResource, BuildArchive({{"ALIAS.RES", "x"}}));
         files.AddLink("C:\\WORK\\ALIAS.RES", kResource);
       },
       "File already open", "1200:001E"},
      {"missing directory", "NODIR\\TARVO.RES", {}, "Path not found", "1000:0024"},
      {"directory as resource", "C:\\WORK", {}, "Path/File access error", "1000:0024"},
      {"full directory at the probe", "TARVO.RES",
       [](FakeFileServices& files) { files.SetDirectoryFull(); }, "Too many files", "1000:0024"},
      {"full directory at the output", "TARVO.RES",
       with([](FakeFileServices& files) { files.SetDirectoryFull(); }), "Too many files",
       "1200:001E"},
      {"write-protected probe", "TARVO.RES",
       [](FakeFileServices& files) { files.SetWriteProtected(); }, "Permission denied",
       "1000:0024"},
      {"write-protected output", "TARVO.RES",
       with([](FakeFileServices& files) { files.SetWriteProtected(); }), "Permission denied",
       "1200:001E"},
      {"negative offset", "TARVO.RES", resource(EncodeHeader(1) + EncodeEntry("NEG", -1, 1)),
       "Bad record number", "1100:00B6"},
      {"zero fill on a full disk", "TARVO.RES",
       [](FakeFileServices& files) {
         files.AddFile(kResource, EncodeHeader(1) + EncodeEntry("FAR", 1000, 10));
         // 25 bytes hold the archive, which leaves 5 for the 10 zeros. Running out while filling
         // with zeros has its own address, 00E1 instead of the 00B6 for stored bytes.
         files.SetCapacity(25 + 5);
       },
       "Disk full", "1100:00E1"},
      {"other drive", "D:TARVO.RES", {}, "Device unavailable", "1000:0024"},
      {"no disk", "TARVO.RES", with([](FakeFileServices& files) {
         files.FailOn(FakeOperation::kRead, Message::kDiskNotReady);
       }),
       "Disk not ready", "1100:0012"},
      {"unknown media", "TARVO.RES", with([](FakeFileServices& files) {
         files.FailOn(FakeOperation::kRead, Message::kDiskMediaError, 1);
       }),
       "Disk-media error", "1100:0048"},
      {"write fault", "TARVO.RES", with([](FakeFileServices& files) {
         files.FailOn(FakeOperation::kCloseOutput, Message::kDeviceFault);
       }),
       "Device fault", "1200:0093"},
      {"device failure", "TARVO.RES", with([](FakeFileServices& files) {
         // The same operation fails in the last case, but here the resource has content, so the
         // close is another one and has another address.
         files.FailOn(FakeOperation::kCloseInput, Message::kDeviceIoError);
       }),
       "Device I/O error", "1000:01A2"},
      {"failing removal", "TARVO.RES",
       [](FakeFileServices& files) {
         // No resource is set up, so the tool removes the empty file its search made, and that
         // removal fails.
         files.FailOn(FakeOperation::kRemove, Message::kPathFileAccessError);
       },
       "Path/File access error", "1000:006B"},
      {"failing close of the empty file", "TARVO.RES",
       [](FakeFileServices& files) {
         files.FailOn(FakeOperation::kCloseInput, Message::kDeviceIoError);
       },
       "Device I/O error", "1000:0057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileServices files;
    if (c.setup) c.setup(files);
    const Outcome outcome = RunTool(c.tail, files);
    EXPECT_EQ(outcome.status, ExitStatus::kFailure);
    // Only the two ends are compared, since entries extracted before the failure print their lines
    // in between.
    EXPECT_TRUE(outcome.output.ends_with(Report(c.message, c.place))) << outcome.output;
    EXPECT_TRUE(outcome.output.starts_with(kBannerLine));
    // Holds for the entries that name or link to the resource as well: the open resource is not
    // written over.
    for (const auto& path : files.written_paths()) EXPECT_NE(path, kResource);
  }
}

TEST(RunTest, EarlierFilesStayWhenALaterEntryFails) {
  FakeFileServices files;
  const std::string archive = BuildArchive({{"one", "1"}, {"two", "22"}, {"", ""}, {"four", "4"}});
  files.AddFile(kResource, archive);
  const Outcome outcome = RunTool("TARVO.RES", files);
  EXPECT_EQ(outcome.output, kBannerLine + Written("one") + Written("two") +
                                Report("Bad file name or number", "1200:001E"));
  EXPECT_EQ(files.Bytes("C:\\WORK\\ONE"), "1");
  EXPECT_EQ(files.Bytes("C:\\WORK\\TWO"), "22");
  EXPECT_FALSE(files.Exists("C:\\WORK\\FOUR"));
}

TEST(FailureReportTest, FormatsTheReportByteForByte) {
  // Both halves of the address are four hex digits with leading zeros: 0x0012 becomes 0012.
  EXPECT_EQ(FormatFailureReport({Message::kDeviceIoError, {0xABCD, 0x0012}}),
            "\r\nDevice I/O error in module QORUN    at address ABCD:0012\r\n");
}

}  // namespace
}  // namespace qorun
