// Processes started through the host: their streams, their end, their socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "host/child_process.h"
#include "host/descriptors.h"

namespace qorun::host {
namespace {

using std::chrono_literals::operator""ms;

// Everything the child writes on its socket until it ends, as a shell's
// command substitution would see it.
std::string OutputOf(ConnectedChild& child) {
  std::string output;
  char byte = 0;
  while (ReceiveExactly(child.socket.get(), std::span(&byte, 1), 10000ms)) output += byte;
  return output;
}

TEST(ChildProcessTest, ConnectedChildAnswersOnItsSocketAndEndsWithItsInput) {
  auto child = StartConnectedChild("cat", {"cat"});
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(SendAll(child->socket.get(), "hello"));
  std::string echoed(5, '\0');
  ASSERT_TRUE(ReceiveExactly(child->socket.get(), echoed, 10000ms));
  EXPECT_EQ(echoed, "hello");
  child->socket.Reset();
  const int status = child->process.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(child->process.pid(), -1);
}

TEST(ChildProcessTest, GetsItsStreamsAloneAndNoBlockedSignal) {
  // What a server holds open and blocks must not reach what it starts.
  const UniqueFd open_here(::open("/dev/null", O_RDONLY));  // no O_CLOEXEC
  ASSERT_TRUE(open_here.valid());
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
  const std::string fd = std::to_string(open_here.get());
  auto shell = StartConnectedChild("/bin/sh",
                                   {"sh", "-c",
                                    "echo lost >&2; readlink /proc/self/fd/2; test -e "
                                    "/proc/self/fd/" +
                                        fd + " && echo leaked"},
                                   ChildStreams::kDiscarded);
  // No shell between: a shell may set its own mask.
  auto grep = StartConnectedChild("grep", {"grep", "SigBlk", "/proc/self/status"});
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ASSERT_TRUE(shell) << shell.error().message;
  EXPECT_EQ(OutputOf(*shell), "/dev/null\n");
  ASSERT_TRUE(grep) << grep.error().message;
  EXPECT_EQ(OutputOf(*grep), "SigBlk:\t0000000000000000\n");
}

TEST(ChildProcessTest, WaitGivesTheExitStatusAndDroppingARunningChildKillsIt) {
  auto exits = ChildProcess::Start("/bin/sh", {"sh", "-c", "exit 3"}, {});
  ASSERT_TRUE(exits) << exits.error().message;
  const int status = exits->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;

  pid_t pid = -1;
  {
    auto sleeper =
        ChildProcess::Start("sleep", {"sleep", "60"}, {.input = ChildStreams::kDiscarded});
    ASSERT_TRUE(sleeper) << sleeper.error().message;
    pid = sleeper->pid();
    ChildProcess moved = std::move(*sleeper);  // the moved-from one owns nothing
    EXPECT_EQ(sleeper->pid(), -1);
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Killed and reaped: no such process, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessTest, AProgramThatCannotStartSaysWhich) {
  for (const char* program : {"/nonexistent/qorun-test-program", "qorun-test-no-such-program"}) {
    auto started = ChildProcess::Start(program, {program}, {});
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error().code, ErrorCode::kNotFound) << program;
    EXPECT_EQ(started.error().message, std::string(program) + ": No such file or directory");
  }
}

}  // namespace
}  // namespace qorun::host
