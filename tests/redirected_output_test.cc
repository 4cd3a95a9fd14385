// Standard output on a pipe or a file, through the real binary: a reader that
// goes away never cuts the run short, and a reader that stays sees the lines
// while the work goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "tests/support/archive_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// Far more lines than a pipe holds, so that writes are due after the reader
// has gone.
constexpr int kManyEntries = 8000;

std::string EntryName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "E%07d.TXT", n);
  return name;
}

TEST(RedirectedOutputTest, AReaderThatGoesAwayNeverCutsTheRunShort) {
  struct Case {
    std::string what;
    bool complete;        // else the last entry stops the run with a failure report
    bool to_full_device;  // else to a pipe whose reader leaves after 10 bytes
  };
  const Case cases[] = {
      {"head -c 10", true, false},
      {"head -c 10, failure report", false, false},
      {"full device", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<StoredFile> files;
    for (int n = 0; n < kManyEntries; ++n) files.push_back({EntryName(n), std::to_string(n)});
    if (!c.complete) files.push_back({"BAD/NAME", ""});
    WriteFile(dir / "BIG.RES", BuildArchive(files));
    ToolOptions options{dir.path(), {"BIG.RES"}, {}, {}};
    if (c.to_full_device) {
      options.output_file = "/dev/full";
    } else {
      options.output_read_limit = 10;
    }

    const ToolRun run = RunToolProcess(QorunBinary(), options);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, c.complete ? 0 : 1);
    EXPECT_EQ(run.output, c.to_full_device ? "" : kBannerLine.substr(0, 10));
    EXPECT_EQ(SortedNames(dir.path()).size(), kManyEntries + 1u);
    for (int n = 0; n < kManyEntries; ++n) {
      ASSERT_EQ(ReadFile(dir / EntryName(n)), std::to_string(n)) << EntryName(n);
    }
  }
}

// How many bytes `child` is blocked writing to its standard output, as /proc
// tells; nothing while it does anything else.
std::optional<std::size_t> BlockedWriting(pid_t child) {
  std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
  std::string number;
  std::string fd;
  std::string buffer;
  std::string count;
  if (!(in >> number >> fd >> buffer >> count) || number == "running") return std::nullopt;
  if (std::stol(number) != SYS_write || std::stoul(fd, nullptr, 16) != STDOUT_FILENO) {
    return std::nullopt;
  }
  return std::stoul(count, nullptr, 16);
}

// Whether this process may see which system call `child` is in.
bool SeesSystemCalls(pid_t child) {
  std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
  std::string first;
  return static_cast<bool>(in >> first);
}

// Waits until `child` is blocked writing `bytes` to its standard output, as
// the next write after `previous` (which it may still be finishing); false
// when it is blocked writing anything else, or ends.
bool AwaitBlockedWriting(pid_t child, std::string_view bytes, std::string_view previous = {}) {
  while (true) {
    if (const auto size = BlockedWriting(child); size && *size != previous.size()) {
      return *size == bytes.size();
    }
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      return false;
    }
    ::usleep(1000);
  }
}

// Ends the child and closes the reading end if the test stops early, so that
// no run is left waiting on a pipe.
struct BlockedRun {
  pid_t child = -1;
  int reader = -1;
  ~BlockedRun() {
    if (reader >= 0) ::close(reader);
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
};

// One packet of a packet-mode pipe: exactly what one write put in.
std::string ReadPacket(int fd) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(RedirectedOutputTest, LinesReachTheReaderBeforeALargeFileAndAfterAPause) {
  TempDir dir;
  const std::string big(1 << 20, 'b');
  WriteFile(dir / "T.RES", BuildArchive({{"A", "a"}, {"BIG", big}, {"C", "c"}}));

  // A pipe in packet mode keeps each write apart, and full of one-byte
  // packets it makes each write of the run wait until the test reads one.
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_DIRECT | O_NONBLOCK), 0);
  int packets = 0;
  while (::write(pipe[1], ".", 1) == 1) ++packets;
  for (const int end : pipe) ASSERT_EQ(::fcntl(end, F_SETFL, O_DIRECT), 0);
  BlockedRun run{.reader = pipe[0]};
  run.child = StartToolProcess(QorunBinary(), {dir.path(), {"T.RES"}, {}, {}}, pipe[1]);
  ::close(pipe[1]);
  const pid_t child = run.child;
  if (!SeesSystemCalls(child)) GTEST_SKIP() << "cannot read /proc/PID/syscall here";

  // The lines so far go out before the large file is copied...
  const std::string first = kBannerLine + "A written\r\n";
  ASSERT_TRUE(AwaitBlockedWriting(child, first));
  EXPECT_EQ(fs::exists(dir / "BIG") ? fs::file_size(dir / "BIG") : 0, 0u);
  // ...and the first line once 100 ms have passed since that write, which
  // the run spends waiting here, goes out at once: before C is made.
  ::usleep(200'000);
  EXPECT_EQ(ReadPacket(pipe[0]), ".");
  const std::string second = "BIG written\r\n";
  ASSERT_TRUE(AwaitBlockedWriting(child, second, first));
  EXPECT_EQ(fs::file_size(dir / "BIG"), big.size());
  EXPECT_FALSE(fs::exists(dir / "C"));

  for (int n = 1; n < packets; ++n) ASSERT_EQ(ReadPacket(pipe[0]), ".");
  EXPECT_EQ(ReadPacket(pipe[0]), first);
  EXPECT_EQ(ReadPacket(pipe[0]), second);
  EXPECT_EQ(ReadPacket(pipe[0]), "C written\r\n");
  EXPECT_EQ(ReadPacket(pipe[0]), "");
  run.child = -1;
  EXPECT_EQ(WaitForToolProcess(child).exit_status, 0);
}

// With standard input and output closed, the first files qorun opens (the
// archive, then the first output) would take descriptors 0 and 1, and the
// console, flushed before a large file, would write its lines into it.
TEST(RedirectedOutputTest, ClosedStandardDescriptorsGetNoneOfTheFiles) {
  TempDir dir;
  const std::string big = RandomBytes(1 << 20, 7);
  WriteFile(dir / "T.RES", BuildArchive({{"BIG.DAT", big}, {"NEXT.TXT", "next"}}));
  fs::create_directory(dir / "out");
  const ToolRun run = RunToolProcess(
      "/bin/sh", {dir / "out", {"-c", "exec \"$0\" ../T.RES <&- >&-", QorunBinary()}, {}, {}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(ReadFile(dir / "out" / "BIG.DAT") == big);
  EXPECT_EQ(ReadFile(dir / "out" / "NEXT.TXT"), "next");
  EXPECT_EQ(SortedNames(dir / "out"), (std::vector<std::string>{"BIG.DAT", "NEXT.TXT"}));
}

}  // namespace
}  // namespace qorun::testing
