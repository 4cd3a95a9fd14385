// The key wait of the failure report, under a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

using namespace std::chrono_literals;

// Printed with no line end after it, so ReadUntil looks for this text and not for a whole line.
constexpr std::string_view kPrompt = "Hit any key to return to system";

// qorun on the slave side of a pseudo-terminal, in a directory whose resource
// file fails at its first entry.
class KeyWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty name makes the tool stop with "Bad file name or number" and go on to the key wait.
    WriteFile(dir_ / "T.RES", BuildArchive({{"", ""}}));
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
    // With output processing on, the terminal would by default turn "\r\n" into "\r\r\n" and the
    // exact comparison of the output would fail.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as the tool wrote them
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &settings), 0);
    // Read back after the change above, so the reference is what the tool finds when it starts.
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);

    child_ = ::fork();
    // The child needs a session of its own before it can take the slave as its controlling
    // terminal, and without one a typed Ctrl-C could not become a signal for it.
    if (child_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave_, fd);
      ::close(master_);
      // The child leaves through _exit, which skips the exit handlers and buffers copied from the
      // test process. Status 126 means the directory failed, 127 the exec.
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
      const std::string binary = QorunBinary().string();
      ::execl(binary.c_str(), binary.c_str(), "T.RES", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  void TearDown() override {
    // A reaped pid may already belong to another process, and kill with -1 would reach far beyond
    // the child, so both are ruled out first.
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }

  // Reads what the tool writes until `text` has appeared or time runs out.
  bool ReadUntil(std::string_view text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search covers all output so far, so text that came with an earlier read is found without
    // waiting.
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{master_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the deadline decides.
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Does not block. It gives true once: after the child is reaped, waitpid no longer knows it and
  // a further call gives false, while status_ keeps the result.
  bool Exited() {
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) != child_) return false;
    reaped_ = true;
    status_ = status;
    return true;
  }

  // Gives the raw wait status. After ten seconds without an exit that is still -1, which is
  // neither 1 << 8 nor a death by signal, so the callers' checks fail.
  int WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Exited() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      ReadUntil("\x01", 0ms);  // keep the terminal drained
    }
    return status_;
  }

  void ExpectTerminalRestored() {
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
  }

  TempDir dir_;
  int master_ = -1;
  // Kept open here as well, so the settings can be read after the child has gone.
  int slave_ = -1;
  termios before_{};
  pid_t child_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  // Grows and is not cleared, so a size noted earlier stays a valid mark.
  std::string output_;
};

TEST_F(KeyWaitTest, DiscardsTypeAheadAndReadsOneKeyWithoutEcho) {
  ASSERT_TRUE(ReadUntil(kPrompt)) << output_;
  Type("ahead");
  // Time for the tool to drop the five keys. A key sent too early would be dropped along with
  // them.
  std::this_thread::sleep_for(1500ms);
  ASSERT_FALSE(Exited()) << "a key typed ahead ended the wait";
  // Nothing has been read since the prompt, so an echo of "ahead" would land behind this mark too.
  const std::size_t before_key = output_.size();

  Type("q");
  // The wait status holds the exit code in its second byte, so exit code 1 reads as 256.
  EXPECT_EQ(WaitForExit(), 1 << 8) << "exit status 1";
  // The text sought is not expected, so this collects the last output for 200 ms.
  ReadUntil("\x01", 200ms);
  EXPECT_EQ(output_.substr(before_key), "\r\n") << "the key was echoed";
  EXPECT_TRUE(
      output_.starts_with("Vellmoor Games Extracter by Halvane\r\n\r\n"
                          "Bad file name or number in module QORUN    at address "
                          "1200:001E\r\n\r\nHit any key to return to system"))
      << output_;
  ExpectTerminalRestored();
}

TEST_F(KeyWaitTest, SignalsDuringTheWaitRestoreTheTerminal) {
  ASSERT_TRUE(ReadUntil(kPrompt)) << output_;
  std::this_thread::sleep_for(800ms);
  // With signal keys on, the terminal turns byte 3 into SIGINT for the foreground process group.
  Type("\x03");  // Ctrl-C
  const int status = WaitForExit();
  // The tool has to die of the signal itself, not exit with a code, so its parent can tell the two
  // apart.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ExpectTerminalRestored();
}

// Here the signal goes straight to the process, without the terminal's part in it.
TEST_F(KeyWaitTest, TerminationDuringTheWaitRestoresTheTerminal) {
  ASSERT_TRUE(ReadUntil(kPrompt)) << output_;
  std::this_thread::sleep_for(800ms);
  ::kill(child_, SIGTERM);
  const int status = WaitForExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ExpectTerminalRestored();
}

}  // namespace
}  // namespace qorun::testing
