#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace qorun::host {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  return tail;
}

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open gives the lowest free descriptor: this one. Where even /dev/null
    // cannot be opened there is nothing better to do than to go on.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void PrepareProcess() {
  IgnoreFileSizeSignal();
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace qorun::host
