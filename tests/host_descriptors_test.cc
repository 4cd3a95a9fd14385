// Duplicated descriptors, whole receives with a time limit, and random bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "host/descriptors.h"
#include "host/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace qorun::host {
namespace {

using std::chrono_literals::operator""ms;
using testing::TempDir;

TEST(DuplicateDescriptorTest, OutlivesTheOriginalAndIsClosedOnExec) {
  TempDir dir;
  testing::WriteFile(dir / "file", "bytes");
  // Opened without O_CLOEXEC, so the flag found on the copy below must come from the duplication.
  UniqueFd original(::open((dir / "file").c_str(), O_RDONLY));
  ASSERT_TRUE(original.valid());
  auto copy = DuplicateDescriptor(original.get(), "file");
  ASSERT_TRUE(copy) << copy.error().message;
  original.Reset();
  char read[5];
  // Reads at an explicit offset through the copy alone, since the original is closed by now.
  EXPECT_EQ(::pread(copy->get(), read, sizeof read, 0), 5);
  EXPECT_EQ(std::string_view(read, 5), "bytes");
  EXPECT_EQ(::fcntl(copy->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  // The second argument is a label for error messages and is put in front of the system's text.
  auto bad = DuplicateDescriptor(-1, "descriptor -1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "descriptor -1: Bad file descriptor");
}

TEST(SocketTransferTest, ReceivesWhatArrivesInPiecesAndStopsAtTheEndOrTheTimeLimit) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  ASSERT_TRUE(SendAll(theirs.get(), "ab"));
  ASSERT_TRUE(SendAll(theirs.get(), "cd"));
  std::string four(4, '\0');
  // A stream socket keeps no boundaries between sends, so one receive has to gather the four bytes
  // from both.
  ASSERT_TRUE(ReceiveExactly(ours.get(), four, 1000ms));
  EXPECT_EQ(four, "abcd");

  // Nothing more arrives: the limit passes.
  ASSERT_TRUE(SendAll(theirs.get(), "e"));
  std::string two(2, '\0');
  const auto start = std::chrono::steady_clock::now();
  // One byte of two has come. A partial receive counts as a failure, and it must not be given up
  // before the full 50 ms are over.
  EXPECT_FALSE(ReceiveExactly(ours.get(), two, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  // The peer goes: receiving ends, and sending fails with no SIGPIPE.
  theirs.Reset();
  // With no time limit, only the closed peer can end this call; if that went unnoticed, the test
  // would hang.
  EXPECT_FALSE(ReceiveExactly(ours.get(), two, kWaitForever));
  EXPECT_FALSE(SendAll(ours.get(), "lost"));
}

TEST(FillRandomTest, FillsEveryByteAfresh) {
  std::array<std::byte, 32> first{};
  std::array<std::byte, 32> second{};
  ASSERT_TRUE(FillRandom(first));
  ASSERT_TRUE(FillRandom(second));
  EXPECT_NE(first, second);
  // The buffers start as zeros, so this catches a call that reports success and leaves the first
  // one unfilled. Two random runs of 32 bytes being equal by chance is beyond practical concern.
  EXPECT_NE(first, decltype(first){});
}

}  // namespace
}  // namespace qorun::host
