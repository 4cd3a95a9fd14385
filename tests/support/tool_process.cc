/*
 * Runs a tool as a child process by fork and execv, and reports how it ended. RunToolProcess gives
 * the child two pipes, drains them with ReadBoth and only then reaps it; StartToolProcess returns
 * at once and leaves reading and WaitForToolProcess to the caller. Both go through ExecTool, which
 * sets up the child from ToolOptions and never returns.
 */
#include "tests/support/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qorun::testing {
namespace {

// Reads both pipes to their ends; standard output only up to `output_limit`
// bytes, after which its pipe is closed as a reader that goes away would.
void ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err,
              std::optional<std::size_t> output_limit) {
  // Polling both pipes together keeps the child from blocking on a full one while the parent waits
  // on the other.
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN: a closed write end may report only POLLHUP, and the
      // read then gives 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const bool limited = i == 0 && output_limit;
      // With a limit of 100 and 60 bytes held, at most 40 are asked for, so the subtraction cannot
      // wrap below zero.
      const std::size_t want =
          limited ? std::min(sizeof buffer, *output_limit - out.size()) : sizeof buffer;
      const ssize_t n = ::read(fds[i].fd, buffer, want);
      if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
      if (n <= 0 || (limited && out.size() >= *output_limit)) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

std::vector<std::string> Arguments(const std::filesystem::path& binary,
                                   const ToolOptions& options) {
  std::vector<std::string> arguments{binary.string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  return arguments;
}

// In the child: the working directory, the standard files and the limits,
// then the binary.
[[noreturn]] void ExecTool(std::vector<std::string> arguments, const ToolOptions& options,
                           int out_fd, int err_fd) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Relative paths for the binary and output_file resolve against this directory, since both are
  // used after the change. A failure here shows as exit status 126, a failed execv as 127.
  if (::chdir(options.working_directory.c_str()) != 0) ::_exit(126);
  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, STDIN_FILENO);
  if (options.output_file) {
    out_fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd < 0 ? null_fd : err_fd, STDERR_FILENO);
  for (const auto& [resource, limit] : options.limits) ::setrlimit(resource, &limit);
  if (options.free_descriptors) {
    // Fill the table up to a low limit, so that the tool's own runtime
    // (a sanitizer's, say) starts with what it would have anyway.
    constexpr int kLimit = 64;
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // With 5 free descriptors this fills 3 to 58 and leaves 59 to 63.
    for (int fd = STDERR_FILENO + 1; fd < kLimit - *options.free_descriptors; ++fd) {
      ::dup2(null_fd, fd);
    }
  }
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

ToolRun RunToolProcess(const std::filesystem::path& binary, const ToolOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the spare pipe ends out of the tool; the dup2 copies on its standard
  // descriptors do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();

  std::vector<std::string> arguments = Arguments(binary, options);
  const pid_t child = ::fork();
  if (child == 0) ExecTool(std::move(arguments), options, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ToolRun run;
  // This ends only because the parent has closed its own write ends; with them open, end of file
  // would never come.
  ReadBoth(out_pipe[0], err_pipe[0], run.output, run.errors, options.output_read_limit);
  // Waiting before reading could hang on a child stuck writing to a full pipe.
  const ToolRun ended = WaitForToolProcess(child);
  run.exit_status = ended.exit_status;
  run.signal = ended.signal;
  return run;
}

pid_t StartToolProcess(const std::filesystem::path& binary, const ToolOptions& options,
                       int output_fd) {
  std::vector<std::string> arguments = Arguments(binary, options);
  const pid_t child = ::fork();
  if (child == 0) ExecTool(std::move(arguments), options, output_fd, -1);
  return child;
}

ToolRun WaitForToolProcess(pid_t child) {
  ToolRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::filesystem::path QorunBinary() { return QORUN_BINARY; }
std::filesystem::path QopackBinary() { return QOPACK_BINARY; }

}  // namespace qorun::testing
