// qomount: shows a resource file as a read-only directory (FUSE).
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "qomount/command_line.h"
#include "qomount/mount_session.h"

namespace {

using qorun::qomount::Action;
using qorun::qomount::CommandLine;

constexpr std::string_view kUsage = "usage: qomount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS]\n";

constexpr std::string_view kHelp =
    "Shows the files that qorun would extract from ARCHIVE as a read-only\n"
    "directory at MOUNTPOINT, under the names qorun creates; a name in any\n"
    "letter case opens the same file. Unmount with: fusermount3 -u MOUNTPOINT\n"
    "\n"
    "  -f            stay in the foreground until unmounted\n"
    "  -d            show every request (and stay in the foreground)\n"
    "  -s            serve one request at a time\n"
    "  -o OPTIONS    mount options for libfuse and the kernel, comma-separated\n"
    "                (allow_other, ...); auto_unmount is on unless\n"
    "                noauto_unmount is given, and rw is refused\n"
    "  -o uid=N,gid=N  the owner and group of every file (the archive's)\n"
    "  -o umask=M    mode bits (octal) taken from 0444 and 0555\n"
    "  -o nonempty   mount on a directory that holds files or a mount\n"
    "  --force       mount a file that qorun extracts only in part\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "  --            end the options\n"
    "\n"
    "Exit status: 0 once mounted (with -f: once unmounted), 1 on an error,\n"
    "2 on a usage error.\n"
    "\n"
    "libfuse's options:\n";

int Main(const std::vector<std::string>& args) {
  const auto parsed = qorun::qomount::ParseCommandLine(args);
  if (!parsed) {
    std::cerr << "qomount: " << parsed.error().message << '\n' << kUsage;
    return qorun::qomount::kExitUsage;
  }
  const CommandLine& command = *parsed;
  switch (command.action) {
    case Action::kShowHelp:
      std::cout << kUsage << '\n' << kHelp << std::flush;
      // libfuse prints its own on standard output.
      fuse_cmdline_help();
      fuse_lowlevel_help();
      return 0;
    case Action::kShowVersion:
      std::cout << "qomount " QORUN_VERSION "\n";
      return 0;
    case Action::kMount:
      return qorun::qomount::MountAndServe(command.request);
  }
  return qorun::qomount::kExitFailure;
}

// Descriptors 0 to 2 open, on /dev/null where they are closed, before the
// archive is opened: daemonising puts /dev/null on them, which would replace
// an archive that had been given one of them. The tools in this tree share
// host::OpenStandardDescriptors; qomount builds on the public library alone.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  try {
    return Main({argv + 1, argv + argc});
  } catch (const std::exception& error) {
    std::cerr << "qomount: " << error.what() << '\n';
    return qorun::qomount::kExitFailure;
  }
}
