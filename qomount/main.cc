// qomount: shows a resource file as a read-only directory (FUSE).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.h"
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
    "  -o OPTIONS    mount options for libfuse and the kernel, comma-separated\n"
    "                (allow_other, ...); auto_unmount is on unless\n"
    "                noauto_unmount is given, and rw is refused\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "  --            end the options\n"
    "\n"
    "Exit status: 0 once mounted (with -f: once unmounted), 1 on an error,\n"
    "2 on a usage error.\n";

int Main(const std::vector<std::string>& args) {
  const auto parsed = qorun::qomount::ParseCommandLine(args);
  if (!parsed) {
    std::cerr << "qomount: " << parsed.error().message << '\n' << kUsage;
    return qorun::qomount::kExitUsage;
  }
  const CommandLine& command = *parsed;
  switch (command.action) {
    case Action::kShowHelp:
      std::cout << kUsage << '\n' << kHelp;
      return 0;
    case Action::kShowVersion:
      std::cout << "qomount " QORUN_VERSION "\n";
      return 0;
    case Action::kMount:
      return qorun::qomount::MountAndServe(command.request);
  }
  return qorun::qomount::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  qorun::host::OpenStandardDescriptors();
  try {
    return Main({argv + 1, argv + argc});
  } catch (const std::exception& error) {
    std::cerr << "qomount: " << error.what() << '\n';
    return qorun::qomount::kExitFailure;
  }
}
