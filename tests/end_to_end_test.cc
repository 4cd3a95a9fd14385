// The real binary on the real file system, each run in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory of its own, which is also the working directory of the
// tool. Relative names in the arguments and the files the tool writes therefore stay inside it,
// and Listing shows what a run left behind.
class EndToEndTest : public ::testing::Test {
 protected:
  ToolRun Qorun(std::vector<std::string> arguments) {
    return RunToolProcess(QorunBinary(), {dir_.path(), std::move(arguments), {}, {}});
  }

  std::vector<std::string> Listing() { return SortedNames(dir_.path()); }

  TempDir dir_;
};

TEST_F(EndToEndTest, ExtractsEveryFileByteForByte) {
  // 16789561 bytes, an odd number, so a copy made in blocks of an even size has to end with a
  // partial block.
  const std::string big = RandomBytes((std::size_t{1} << 24) + 12345, 1);
  WriteFile(dir_ / "tarvo.res", BuildArchive({{"readme.txt", "Hello\r\n"},
                                              {"BIG.DAT", big},
                                              {"LONGERNAME", "12 bytes"},
                                              {"NOTHING", ""}}));
  // Its name differs from the entry BIG.DAT only in case. The entry must land in this file, which
  // keeps its lower-case name, and no second BIG.DAT may appear in the listing.
  WriteFile(dir_ / "big.dat", "an old file that is replaced in place");

  const ToolRun run = Qorun({"tarvo.res"});

  EXPECT_EQ(run.exit_status, 0);
  // The messages show names as the archive stores them, while the listing below shows them as made
  // on disk: LONGERNAME is reported, LONGERNA.ME is created.
  EXPECT_EQ(run.output, kBannerLine +
                            "readme.txt written\r\nBIG.DAT written\r\n"
                            "LONGERNAME written\r\nNOTHING written\r\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"LONGERNA.ME", "NOTHING", "README.TXT", "big.dat",
                                                 "tarvo.res"}));
  EXPECT_EQ(ReadFile(dir_ / "README.TXT"), "Hello\r\n");
  EXPECT_EQ(ReadFile(dir_ / "big.dat"), big);
  EXPECT_EQ(ReadFile(dir_ / "LONGERNA.ME"), "12 bytes");
  EXPECT_EQ(fs::file_size(dir_ / "NOTHING"), 0u);
}

TEST_F(EndToEndTest, UsageAndMissingFile) {
  // Running without arguments is not an error: the usage text goes to the standard output and the
  // status is 0.
  const ToolRun usage = Qorun({});
  EXPECT_EQ(usage.exit_status, 0);
  EXPECT_EQ(usage.output,
            kBannerLine + "Usage: qorun [resource file]\r\nExample: qorun tarvo.res\r\n");

  // Two arguments are joined by a space into one file name, and the message shows it in upper
  // case.
  const ToolRun missing = Qorun({"no", "such.res"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.output, kBannerLine + "Can't find NO SUCH.RES\r\n");
  EXPECT_TRUE(Listing().empty());

  // A resource file of zero bytes is reported like a missing one, and the run must leave it in
  // place.
  WriteFile(dir_ / "empty.res", "");
  const ToolRun empty = Qorun({"empty.res"});
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_EQ(empty.output, kBannerLine + "Can't find EMPTY.RES\r\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"empty.res"});
}

TEST_F(EndToEndTest, FindsAResourceFileAlongAnOrdinaryPath) {
  fs::create_directories(dir_ / "Games" / "tarvo");
  fs::create_directory(dir_ / "work");
  WriteFile(dir_ / "Games" / "tarvo" / "tarvo.res", BuildArchive({{"a.txt", "A"}}));

  // Both directories are given in another case than they have on disk, so the path has to be
  // matched part by part. The output belongs in the working directory, not beside the archive.
  const ToolRun run =
      RunToolProcess(QorunBinary(), {dir_ / "work", {"../games/TARVO/tarvo.res"}, {}, {}});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, kBannerLine + "a.txt written\r\n");
  EXPECT_EQ(ReadFile(dir_ / "work" / "A.TXT"), "A");
}

TEST_F(EndToEndTest, FailureReportWhenRedirectedHasNoKeyWait) {
  // The second name holds a separator and is refused, but only when its turn comes: the entry
  // before it has already been written.
  WriteFile(dir_ / "T.RES", BuildArchive({{"ok", "1"}, {"sub/evil", "2"}}));
  const fs::path log = dir_ / "LOG";
  // Here the output goes to a file, so the report has to end after its line, with no prompt
  // following it.
  const ToolRun run = RunToolProcess(QorunBinary(), {dir_.path(), {"T.RES"}, log, {}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(ReadFile(log), kBannerLine +
                               "ok written\r\n\r\n"
                               "Bad file name in module QORUN    at address 1200:001E\r\n");
}

TEST_F(EndToEndTest, NeverWritesTheResourceFileThroughALink) {
  // Both entries carry names that lead back to the resource file, one by a hard link and one by a
  // symbolic link. Extracting either would overwrite the archive while it is being read.
  const std::string archive = BuildArchive({{"HARD.RES", "xxxx"}, {"soft.res", "yyyy"}});
  WriteFile(dir_ / "T.RES", archive);
  fs::create_hard_link(dir_ / "T.RES", dir_ / "HARD.RES");
  fs::create_symlink("T.RES", dir_ / "soft.res");

  const ToolRun run = Qorun({"T.RES"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output,
            kBannerLine + "\r\nFile already open in module QORUN    at address 1200:001E\r\n");
  EXPECT_EQ(ReadFile(dir_ / "T.RES"), archive);

  // Without the hard link HARD.RES is an ordinary new file, which lets the second run get as far
  // as the symbolic link.
  fs::remove(dir_ / "HARD.RES");
  const ToolRun soft = Qorun({"T.RES"});
  EXPECT_EQ(soft.output, kBannerLine +
                             "HARD.RES written\r\n"
                             "\r\nFile already open in module QORUN    at address "
                             "1200:001E\r\n");
  EXPECT_EQ(ReadFile(dir_ / "T.RES"), archive);
}

TEST_F(EndToEndTest, NeverOpensAFileThatIsNotARegularOne) {
  WriteFile(dir_ / "T.RES", BuildArchive({{"PIPE", "data"}}));
  // The FIFO matches the entry PIPE although its name is in lower case.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  // A reader that waits on the FIFO would take anything written to it.
  const int reader = ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  const ToolRun fifo = Qorun({"T.RES"});
  EXPECT_EQ(fifo.exit_status, 1);
  EXPECT_EQ(fifo.output, kBannerLine + Report("Path/File access error", "1200:001E"));
  char byte = 0;
  // A non-blocking read gives 0 when no writer is left and -1 when one is there but sent nothing.
  // Either result means that no data came through.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "pipe")));

  fs::remove(dir_ / "pipe");
  // /dev/null's numbers: a write to it would vanish without a trace.
  if (::mknod((dir_ / "PIPE").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    // Making a device node needs privileges. The FIFO half has already been checked by then, so
    // only the device half is lost.
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
  }
  const ToolRun device = Qorun({"T.RES"});
  EXPECT_EQ(device.output, kBannerLine + Report("Path/File access error", "1200:001E"));
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir_ / "PIPE")));
}

TEST_F(EndToEndTest, WildcardInTheLastPartIsRefusedBeforeATrailingSeparator) {
  const std::string archive = BuildArchive({{"OUT", "x"}});
  // Files with these literal names exist, so the error must come from the wildcard itself and not
  // from a failed search.
  WriteFile(dir_ / "*.RES", archive);
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "X?.RES", archive);
  // Both kinds of trailing separator are tried, since neither may hide the wildcard in the part
  // before it.
  for (const std::string argument : {"*.res/", "sub/x?.res\\"}) {
    SCOPED_TRACE(argument);
    const ToolRun run = Qorun({argument});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, kBannerLine + Report("Bad file name", "1000:0024"));
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"*.RES", "sub"}));
  EXPECT_EQ(SortedNames(dir_ / "sub"), std::vector<std::string>{"X?.RES"});
}

TEST_F(EndToEndTest, ReadOnlyOutputByItsModeBits) {
  // An entry without data needs no write, so EMPTY is reported as written and keeps its old text.
  // The error shows at LOCKED, which has three bytes to store. Root may write to a 0444 file as
  // far as the kernel is concerned, so under root the test passes only if the tool goes by the
  // mode bits itself.
  WriteFile(dir_ / "T.RES", BuildArchive({{"EMPTY", ""}, {"LOCKED", "new"}}));
  for (const std::string name : {"EMPTY", "LOCKED"}) {
    WriteFile(dir_ / name, "old");
    ::chmod((dir_ / name).c_str(), 0444);
  }
  const ToolRun run = Qorun({"T.RES"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, kBannerLine +
                            "EMPTY written\r\n"
                            "\r\nPath/File access error in module QORUN    at address "
                            "1100:00B6\r\n");
  EXPECT_EQ(ReadFile(dir_ / "EMPTY"), "old");
  EXPECT_EQ(ReadFile(dir_ / "LOCKED"), "old");
}

TEST_F(EndToEndTest, MissingDirectoryAndOtherDrive) {
  const ToolRun no_dir = Qorun({"nodir/x.res"});
  EXPECT_EQ(no_dir.output,
            kBannerLine + "\r\nPath not found in module QORUN    at address 1000:0024\r\n");
  // The drive letter is judged before any search: the answer is an unavailable device, not a
  // missing file called "d:x.res".
  const ToolRun drive = Qorun({"d:x.res"});
  EXPECT_EQ(drive.output,
            kBannerLine + "\r\nDevice unavailable in module QORUN    at address 1000:0024\r\n");
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
}  // namespace qorun::testing
