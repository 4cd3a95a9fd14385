#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "qorun/error.hpp"

namespace qorun::qomount {

// What `qomount [OPTIONS] ARCHIVE MOUNTPOINT` asks for.
struct MountRequest {
  std::string archive;
  std::string mount_point;
  bool foreground = false;     // -f (or -d): stay in the foreground until unmounted
  bool debug = false;          // -d, -o debug: libfuse shows every request
  bool single_thread = false;  // -s: serve one request at a time
  bool clone_fd = false;       // -o clone_fd: a /dev/fuse descriptor per thread
  unsigned max_idle_threads = 0;
  unsigned max_threads = 0;
  bool auto_unmount = true;  // off with -o noauto_unmount
  bool nonempty = false;     // -o nonempty: mount over a directory in use
  bool force = false;        // --force: mount what qorun extracts only in part
  // -o uid=, gid=: who owns every file (the archive's owner and group else).
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  mode_t umask = 0;  // -o umask=: bits taken from 0444 and 0555
  // The -o options for libfuse and the kernel, one per element, in order,
  // without those qomount handles itself.
  std::vector<std::string> mount_options;
};

enum class Action { kMount, kShowHelp, kShowVersion };

struct CommandLine {
  Action action = Action::kMount;
  MountRequest request;
};

// Parses the arguments after the program name with libfuse's own parser, so
// that -d, -f, -s, -o and the options of libfuse's help mean what they mean
// for every FUSE file system. Options may stand anywhere; "--" ends them.
// -h/--help and -V/--version win over everything else. A command line that
// asks for nothing qomount can do gives kInvalidArgument and why.
Expected<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace qorun::qomount
