// The progress line of qopack extract, with standard error on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

using namespace std::chrono_literals;

// Appends what is ready on `fd` to `text`; false once it is closed.
bool Drain(int fd, std::string& text, std::size_t most) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 10) <= 0) return true;
  std::string buffer(most, '\0');
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n <= 0) return false;
  text.append(buffer, 0, static_cast<std::size_t>(n));
  return true;
}

TEST(QopackProgressTest, ShownOnTheTerminalDuringLongWorkAndErasedAtTheEnd) {
  TempDir dir;
  const std::string data(2 << 20, 'x');
  WriteFile(dir / "big.res", BuildArchive({{"A", data}, {"B", data}, {"C", data}}));
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(master);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const std::string binary = QopackBinary().string();
    ::execl(binary.c_str(), binary.c_str(), "extract", "-O", "big.res",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ::close(slave);

  // The entries' bytes are read slowly, so that the work takes seconds.
  std::string bytes;
  std::string terminal;
  constexpr std::size_t kSlowPart = 9 << 19;
  while (Drain(pipe_fds[0], bytes, bytes.size() < kSlowPart ? 64 << 10 : 1 << 20)) {
    Drain(master, terminal, 4096);
    if (bytes.size() < kSlowPart) std::this_thread::sleep_for(15ms);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Once the tool is gone, the terminal reads to its end.
  while (Drain(master, terminal, 4096)) {
  }
  ::close(pipe_fds[0]);
  ::close(master);

  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bytes.size(), 3 * data.size());
  EXPECT_NE(terminal.find(" MiB of 6.0 MiB, "), std::string::npos) << terminal;
  EXPECT_TRUE(terminal.starts_with("\r")) << "nothing in the first second";
  EXPECT_TRUE(terminal.ends_with("\r\033[K")) << "erased at the end";
}

}  // namespace
}  // namespace qorun::testing
