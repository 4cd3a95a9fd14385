/*
 * Starts child processes and ties each one's life to a ChildProcess object. Start sets up the
 * standard streams and spawns; Wait reaps the child and forgets its pid, and destroying or
 * overwriting the object kills a child still held. StartConnectedChild adds a socket pair, one end
 * of which serves the child as both input and output. EndWithParent covers the other side: a
 * process calls it to be killed when its own parent ends.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/host_error.h"

extern char** environ;

namespace qorun::host {
namespace {

void AddStream(posix_spawn_file_actions_t& actions, int stream, int target, int open_flags) {
  if (stream == ChildStreams::kDiscarded) {
    // Opened in the child: the parent holds no descriptor for it.
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", open_flags, 0);
  } else if (stream >= 0) {
    // Other negative values add no action, so the child inherits the parent's stream.
    posix_spawn_file_actions_adddup2(&actions, stream, target);
  }
}

}  // namespace

Expected<ChildProcess> ChildProcess::Start(const std::string& program,
                                           std::vector<std::string> arguments,
                                           const ChildStreams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  AddStream(actions, streams.input, STDIN_FILENO, O_RDONLY);
  AddStream(actions, streams.output, STDOUT_FILENO, O_WRONLY);
  AddStream(actions, streams.errors, STDERR_FILENO, O_WRONLY);
  // Must come after the stream actions, whose source descriptors may themselves lie above standard
  // error.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The empty mask takes effect only with this flag; without it the child would inherit the
  // signals blocked here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  // `argv` points into `arguments`, whose first element therefore becomes the child's argv[0];
  // `program` is not added.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return HostError(error, program);
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped first, or its pid would be lost. The
    // self-assignment test keeps an object from killing its own child.
    Kill();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

int ChildProcess::Wait() {
  int status = 0;
  if (pid_ <= 0) return status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process; forgetting it makes a later Kill or Wait
  // do nothing.
  pid_ = -1;
  return status;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

Expected<ConnectedChild> StartConnectedChild(const std::string& program,
                                             std::vector<std::string> arguments, int errors) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return HostError(errno, "socketpair");
  }
  UniqueFd ours(sockets[0]);
  // Closed here on return, so that only the child's side holds this end and its exit shows as end
  // of file on ours. The copies made for the child's streams lose SOCK_CLOEXEC and survive the
  // exec.
  const UniqueFd theirs(sockets[1]);
  auto started =
      ChildProcess::Start(program, std::move(arguments),
                          {.input = theirs.get(), .output = theirs.get(), .errors = errors});
  if (!started) return started.error();
  return ConnectedChild{std::move(*started), std::move(ours)};
}

// False means that process 1 is the parent, as is usual for an orphan.
bool EndWithParent() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that ended before the prctl sends no signal: see whether it has.
  return ::getppid() != 1;
}

}  // namespace qorun::host
