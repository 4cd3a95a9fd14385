#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/unique_fd.h"
#include "qorun/error.hpp"

namespace qorun::host {

// What a child's standard input, output and error are: a descriptor of the
// parent's, which the child gets a copy of, or one of these.
struct ChildStreams {
  static constexpr int kInherited = -1;  // the parent's own
  static constexpr int kDiscarded = -2;  // /dev/null
  int input = kInherited;
  int output = kInherited;
  int errors = kInherited;
};

// A process the tool started, owned until it has ended: a ChildProcess that
// is dropped while its process runs kills it (SIGKILL) and reaps it, so that
// nothing the tool started outlives its owner or stays behind as a zombie.
class ChildProcess {
 public:
  // Starts `program` (looked up in PATH unless it holds a slash) with
  // `arguments` (argv[0] first) and `streams`. The child gets no other
  // descriptor of the parent's and no blocked signal, whatever the starting
  // thread blocks. Gives why it cannot start, naming `program`.
  static Expected<ChildProcess> Start(const std::string& program,
                                      std::vector<std::string> arguments,
                                      const ChildStreams& streams);

  ChildProcess(ChildProcess&& other) noexcept;
  // Kills and reaps the process this owned, as its end would.
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // The process's id; -1 once it has been reaped (or moved away).
  pid_t pid() const { return pid_; }

  // Waits for the process to end and gives its wait status (as waitpid does),
  // 0 when none is owned; the process is then reaped and this owns nothing.
  int Wait();

  // Kills the process (SIGKILL) and reaps it; nothing when none is owned.
  void Kill();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

// A child whose standard input and output are one end of a connected pair of
// stream sockets, and the parent's end.
struct ConnectedChild {
  ChildProcess process;
  UniqueFd socket;  // close-on-exec: no later child inherits it
};

// Starts `program` as ChildProcess::Start does, its standard input and output
// the other end of `socket`, its standard error `errors`.
Expected<ConnectedChild> StartConnectedChild(const std::string& program,
                                             std::vector<std::string> arguments,
                                             int errors = ChildStreams::kInherited);

// Has the kernel kill this process (SIGKILL) when its parent ends, however the
// parent ends. False when the parent has already ended (the process then
// belongs to init), so that the caller can end at once.
bool EndWithParent();

}  // namespace qorun::host
