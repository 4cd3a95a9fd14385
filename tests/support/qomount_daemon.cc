/*
 * Starts the qomount program as a child process for the mount tests, watches /proc/self/mountinfo
 * until its mount appears, and takes mount and process down again. The free functions tell whether
 * FUSE can be used and do the polling and unmounting that QomountDaemon builds on.
 */
#include "tests/support/qomount_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace qorun::testing {

namespace {

namespace fs = std::filesystem;

// A mount point as /proc/self/mountinfo spells it: octal escapes undone.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A space is written as \040, and octal 40 is 32, the code of a space. Skipping 3 here and 1
    // in the loop header passes over all four characters.
    if (field[i] == '\\' && i + 3 < field.size()) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (::access((fs::path(directory) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs `argv` with every standard stream on /dev/null; gives its exit status.
int RunQuietly(const std::vector<std::string>& argv) {
  // The argument array points into these strings, so they must live until the exec.
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (auto& arg : storage) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1; one that could not start the program gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> FuseUnavailable() {
  // Opening the device, rather than looking for it, also finds missing permissions.
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return "no usable /dev/fuse (" + std::string(std::strerror(errno)) +
           "): the mount tests need FUSE";
  }
  ::close(fd);
  if (!FindInPath("fusermount3")) return "fusermount3 is missing (Debian package fuse3)";
  return std::nullopt;
}

bool FuseRequired() {
  const char* required = std::getenv("QORUN_REQUIRE_FUSE");
  return required != nullptr && std::string(required) == "1";
}

bool IsMountPoint(const fs::path& path) {
  const std::string wanted = fs::absolute(path).lexically_normal().string();
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string field;
    // The mount point is the fifth field, so the loop leaves `field` holding it.
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (Unescaped(field) == wanted) return true;
  }
  return false;
}

// The condition is tested before the clock, so a limit of zero still tests it at least once.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

QomountDaemon::QomountDaemon(const fs::path& archive, const fs::path& mount_point,
                             const fs::path& log, const std::vector<std::string>& extra)
    : mount_point_(mount_point), log_(log) {
  std::vector<std::string> storage = {QomountBinary().string(), "-f", archive.string(),
                                      mount_point.string()};
  storage.insert(storage.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (auto& arg : storage) args.push_back(arg.data());
  args.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Should the test itself be killed, the daemon ends, and its mount with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  WaitFor([this] {
    if (IsMountPoint(mount_point_)) return true;
    // Collects a daemon that has already exited, so that a failed start ends the wait at once
    // instead of using up the time limit.
    Wait(std::chrono::milliseconds(0));
    return ended_;
  });
  mounted_ = IsMountPoint(mount_point_);
}

QomountDaemon::~QomountDaemon() {
  // Unmounting comes first, and lazily, so that a mount still in use is detached too.
  if (IsMountPoint(mount_point_)) Unmount(mount_point_, /*lazy=*/true);
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Wait also gives no status for a daemon that a signal ended, so ended_ must tell whether it
    // still runs. Once it has been collected, its pid may belong to another process and must not
    // be killed.
    if (!Wait(std::chrono::seconds(5)) && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

std::string QomountDaemon::errors() const { return ReadFile(log_); }

std::optional<int> QomountDaemon::Wait(std::chrono::milliseconds limit) {
  WaitFor(
      [this] {
        // A child can be collected only once, so later calls answer from the stored result. The
        // status stays empty while the daemon runs and after an end by signal.
        if (ended_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        ended_ = true;
        if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
        return true;
      },
      limit);
  return exit_status_;
}

bool Unmount(const fs::path& path, bool lazy) {
  std::vector<std::string> argv = {"fusermount3", "-u"};
  if (lazy) argv.push_back("-z");
  argv.push_back(path.string());
  return RunQuietly(argv) == 0;
}

fs::path QomountBinary() { return QOMOUNT_BINARY; }

}  // namespace qorun::testing
