/*
 * Starts a program with posix_spawn: it lists the descriptor changes and the signal mask for the
 * child, builds argv, spawns, and frees both lists whether or not that worked. The caller gets the
 * pid; nothing here waits for the child.
 */
#include "qoview/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "host/host_error.h"

extern char** environ;

namespace qorun::qoview {

Expected<pid_t> StartChild(const std::string& program, std::vector<std::string> arguments,
                           int input, int output, int errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  // The actions run in the order added, so the caller's descriptors are duplicated before
  // everything above 2 is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  // argv points into `arguments`, which is this call's own copy and outlives the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) return host::HostError(error, program);
  return pid;
}

}  // namespace qorun::qoview
