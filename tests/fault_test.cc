// Real faults on the real binary: full disks, read-only mounts, descriptor and
// file-size limits. Mounting needs privileges; without them those tests are
// skipped and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/small_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORUN_HAS_ADDRESS_SANITIZER
#endif
#endif

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// Unlike a fixture with one fixed working directory, Qorun here takes the directory as an
// argument, because some tests run the tool on a small file system mounted below dir_. The limits
// are handed on for the tool's process.
class FaultTest : public ::testing::Test {
 protected:
  ToolRun Qorun(const fs::path& where, std::string argument,
                std::vector<std::pair<int, rlimit>> limits = {}) {
    return RunToolProcess(QorunBinary(), {where, {std::move(argument)}, {}, std::move(limits)});
  }

  TempDir dir_;
};

TEST_F(FaultTest, FullFileSystemKeepsTheBytesWrittenBefore) {
  SmallFileSystem small(dir_ / "small", "1m");
  REQUIRE_MOUNT(small);
  // The archive lies elsewhere, so the kernel copy crosses file systems.
  const std::string first = RandomBytes(200000, 3);
  // The file system has 1 MiB, 1048576 bytes. FIRST with 200000 fits, and SECOND with 3000000 must
  // run out of room partway.
  const std::string second = RandomBytes(3000000, 4);
  WriteFile(dir_ / "T.RES", BuildArchive({{"FIRST", first}, {"SECOND", second}, {"THIRD", "3"}}));

  const ToolRun run = Qorun(dir_ / "small", "../T.RES");

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, kBannerLine + "FIRST written\r\n" + Report("Disk full", "1100:00B6"));
  EXPECT_EQ(ReadFile(dir_ / "small" / "FIRST"), first);
  const std::string kept = ReadFile(dir_ / "small" / "SECOND");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), second.size());
  // What was kept has to be an exact prefix: the failed write may cut the file short but not leave
  // wrong bytes or a gap in it.
  EXPECT_EQ(kept, second.substr(0, kept.size()));
  // The run stops at the first failure, so the entry after it is not even created.
  EXPECT_FALSE(fs::exists(dir_ / "small" / "THIRD"));
}

TEST_F(FaultTest, FullFileSystemWithTheArchiveOnIt) {
  SmallFileSystem small(dir_ / "small", "1m");
  REQUIRE_MOUNT(small);
  const std::string data = RandomBytes(600000, 5);
  // The archive takes more than 600000 of the 1048576 bytes, which leaves less than 448576 for an
  // output of 600000.
  WriteFile(dir_ / "small" / "T.RES", BuildArchive({{"DATA", data}}));

  const ToolRun run = Qorun(dir_ / "small", "T.RES");

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, kBannerLine + Report("Disk full", "1100:00B6"));
  const std::string kept = ReadFile(dir_ / "small" / "DATA");
  EXPECT_EQ(kept, data.substr(0, kept.size()));
  // The archive shares the full disk with the output and must keep its whole length, 25 bytes more
  // than the data: 600025.
  EXPECT_EQ(ReadFile(dir_ / "small" / "T.RES").size(), 47 - 22 + data.size());
}

TEST_F(FaultTest, WriteProtectedDisk) {
  SmallFileSystem small(dir_ / "ro", "1m");
  REQUIRE_MOUNT(small);
  // The archive has to be written before the remount, after which nothing can be created here.
  WriteFile(dir_ / "ro" / "T.RES", BuildArchive({{"OUT", "data"}}));
  ASSERT_TRUE(small.RemountReadOnly()) << std::strerror(errno);

  // On a read-only mount a missing resource file is reported as a permission error, where an
  // ordinary writable directory gives "Can't find". The two addresses in this test tell the
  // opening of the resource file from that of the output file.
  const ToolRun missing = Qorun(dir_ / "ro", "MISSING.RES");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.output, kBannerLine + Report("Permission denied", "1000:0024"));

  const ToolRun output = Qorun(dir_ / "ro", "T.RES");
  EXPECT_EQ(output.exit_status, 1);
  EXPECT_EQ(output.output, kBannerLine + Report("Permission denied", "1200:001E"));
}

TEST_F(FaultTest, NoDescriptorLeftGivesTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__) || defined(QORUN_HAS_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check memory";
#endif
  WriteFile(dir_ / "T.RES", BuildArchive({{"OUT", "data"}}));
  // Room for the resource file, and none for the output file.
  ToolOptions options{dir_.path(), {"T.RES"}, {}, {}, 1};
  const ToolRun run = RunToolProcess(QorunBinary(), options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, kBannerLine + Report("Too many files", "1200:001E"));
}

TEST_F(FaultTest, FileSizeLimitGivesDiskFullNotASignal) {
  const std::string data = RandomBytes(5000, 6);
  WriteFile(dir_ / "T.RES", BuildArchive({{"BIG", data}}));
  // This archive is a header and an entry with no data behind them. The tool fills such an output
  // with zero bytes, which is a second way of writing and reports a different address.
  WriteFile(dir_ / "Z.RES", EncodeHeader(1) + EncodeEntry("ZEROS", 100000, 5000));

  for (const std::string resource : {"T.RES", "Z.RES"}) {
    SCOPED_TRACE(resource);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which kills a process by default. The tool has to
    // survive it and see the failed write instead, so the signal must be 0 and the first 1000 of
    // the 5000 bytes must be on disk.
    const ToolRun run = Qorun(dir_.path(), resource, {{RLIMIT_FSIZE, {1000, 1000}}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    const bool zeros = resource == "Z.RES";
    EXPECT_EQ(run.output, kBannerLine + Report("Disk full", zeros ? "1100:00E1" : "1100:00B6"));
    const std::string kept = ReadFile(dir_ / (zeros ? "ZEROS" : "BIG"));
    EXPECT_EQ(kept, zeros ? std::string(1000, '\0') : data.substr(0, 1000));
  }
}

// The temporary names of `directory` that qopack makes for `archive`.
std::vector<std::string> QopackTemporaries(const fs::path& directory, const std::string& archive) {
  std::vector<std::string> found;
  for (const std::string& name : SortedNames(directory)) {
    // The archive's name is part of the prefix, so temporaries that belong to another archive are
    // not counted.
    if (name.starts_with(archive + ".qopack-tmp-")) found.push_back(name);
  }
  return found;
}

// An edit killed as it writes leaves the old archive and a temporary whose
// name says whose it is; the next edit of that archive removes it.
TEST_F(FaultTest, AKilledEditLeavesANamedTemporaryThatTheNextEditRemoves) {
  const std::string old = BuildArchive({{"A.TXT", "a"}});
  WriteFile(dir_ / "t.res", old);
  // Large enough that the edit is still writing when the loop below notices its temporary.
  WriteFile(dir_ / "big.bin", std::string(64 << 20, 'b'));
  WriteFile(dir_ / "small.txt", "small");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t edit =
      StartToolProcess(QopackBinary(), {dir_.path(), {"add", "t.res", "big.bin"}, {}, {}}, null);
  ::close(null);
  // Killed as soon as its temporary is there, long before 64 MiB are written.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline keeps the test from hanging if no temporary turns up; the count checked after the
  // kill then fails.
  while (QopackTemporaries(dir_.path(), "t.res").empty() &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(edit, SIGKILL);
  // Until this wait the edit stays a child that has not been reaped, so its pid can't pass to
  // another process before the kill. An edit that had already ended shows no SIGKILL here.
  const ToolRun killed = WaitForToolProcess(edit);
  ASSERT_EQ(killed.signal, SIGKILL) << "the edit ended before it could be killed";
  // The old archive is untouched because the new content was going into the temporary.
  EXPECT_EQ(ReadFile(dir_ / "t.res"), old);
  ASSERT_EQ(QopackTemporaries(dir_.path(), "t.res").size(), 1u);

  const ToolRun next =
      RunToolProcess(QopackBinary(), {dir_.path(), {"add", "t.res", "small.txt"}, {}, {}});
  EXPECT_EQ(next.exit_status, 0) << next.errors;
  // The exact listing proves both halves: the new edit succeeded and the temporary left by the
  // killed one is gone.
  EXPECT_EQ(SortedNames(dir_.path()), (std::vector<std::string>{"big.bin", "small.txt", "t.res"}));
}

// Edits of one archive at once run one after the other: none loses another's
// entry.
TEST_F(FaultTest, ConcurrentEditsOfOneArchiveLoseNoUpdate) {
  constexpr int kEditors = 6;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Rebuilt in each round, so entries added in the round before can't hide a loss in this one.
    WriteFile(dir_ / "t.res", BuildArchive({{"A.TXT", "a"}}));
    std::vector<pid_t> editors;
    // The editors are all started before the first is waited for, which lets them overlap.
    for (int editor = 0; editor < kEditors; ++editor) {
      const std::string input = "f" + std::to_string(editor) + ".txt";
      WriteFile(dir_ / input, std::string(100000, static_cast<char>('0' + editor)));
      editors.push_back(
          StartToolProcess(QopackBinary(), {dir_.path(), {"add", "t.res", input}, {}, {}}, null));
    }
    for (const pid_t editor : editors) {
      const ToolRun run = WaitForToolProcess(editor);
      EXPECT_EQ(run.exit_status, 0) << run.errors;
    }
    const ToolRun list = RunToolProcess(QopackBinary(), {dir_.path(), {"list", "t.res"}, {}, {}});
    // If two edits read the same old archive, the one that finishes last would drop the other's
    // entry. Each input must therefore show up in the list, under its upper-case name: f0.txt as
    // F0.TXT.
    for (int editor = 0; editor < kEditors; ++editor) {
      const std::string stored = "F" + std::to_string(editor) + ".TXT";
      EXPECT_NE(list.output.find(stored), std::string::npos) << stored << " lost:\n" << list.output;
    }
  }
  ::close(null);
}

}  // namespace
}  // namespace qorun::testing
