#include "qomount/mount_session.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "qomount/archive_directory.h"
#include "qomount/archive_operations.h"
#include "qomount/read_ahead.h"

namespace qorun::qomount {

namespace {

// The largest read the kernel may ask for: its own limit of 256 pages.
constexpr unsigned kMaxRead = 1 << 20;
// Threads that read ahead, where there are twice as many processors; with
// fewer they would only take the reader's place.
constexpr unsigned kReadAheadThreads = 4;

// Why a mount could not be made: "WHAT: reason".
struct Failure {
  std::string message;
};

std::string Reason(int error) { return std::generic_category().message(error); }

int Report(const Failure& failure) {
  std::cerr << "qomount: " << failure.message << '\n';
  return kExitFailure;
}

std::optional<Failure> CheckMountPoint(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return Failure{path + ": " + Reason(errno)};
  if (!S_ISDIR(status.st_mode)) return Failure{path + ": " + Reason(ENOTDIR)};
  return std::nullopt;
}

// The archive, when it holds at least one file that qorun would write. A file
// on which qorun stops at the first entry is no archive of this kind (the
// format has no magic number: a random file mostly fails there).
std::variant<ArchiveDirectory, Failure> OpenArchive(const std::string& path) {
  auto archive = Archive::Open(path);
  if (!archive) return Failure{archive.error().message};
  const Stop* stop = archive->stop();
  if (archive->entries().empty()) {
    if (stop != nullptr) {
      return Failure{path + ": not a resource file: qorun stops at its first entry (" +
                     std::string(stop->message) + ")"};
    }
    return Failure{path + ": holds no files"};
  }
  if (stop != nullptr) {
    std::cerr << "qomount: " << path << ": warning: qorun stops at entry " << stop->index << " ("
              << stop->message << "): only the entries in front of it are shown\n";
  }
  struct stat status {};
  if (::fstat(archive->descriptor(), &status) != 0) return Failure{path + ": " + Reason(errno)};
  return ArchiveDirectory(std::move(*archive), status);
}

std::optional<Failure> CheckFuseDevice() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Failure{"/dev/fuse: " + Reason(error) +
                   (error == ENOENT ? " (FUSE is not available: load the fuse module)" : "")};
  }
  ::close(fd);
  return std::nullopt;
}

// One option for libfuse's -o list, with its commas and backslashes escaped.
std::string Escaped(std::string_view option) {
  std::string escaped;
  for (const char c : option) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The -o list: read-only whatever the user's options say, the archive as
// the source that mount(8) and df(1) show.
std::string MountOptions(const MountRequest& request, unsigned max_read) {
  std::string options = "ro,default_permissions,subtype=qomount,fsname=" +
                        Escaped(std::filesystem::absolute(request.archive).string());
  if (request.auto_unmount) options += ",auto_unmount";
  bool max_read_given = false;
  for (const std::string& option : request.mount_options) {
    options += "," + option;
    max_read_given = max_read_given || option.starts_with("max_read=");
  }
  if (!max_read_given) options += ",max_read=" + std::to_string(max_read);
  return options + ",ro";
}

// The user's max_read, which the handshake must repeat, or ours.
unsigned MaxRead(const MountRequest& request) {
  unsigned max_read = kMaxRead;
  for (const std::string& option : request.mount_options) {
    if (option.starts_with("max_read=")) {
      max_read = static_cast<unsigned>(std::strtoul(option.c_str() + 9, nullptr, 10));
    }
  }
  return max_read;
}

// libfuse's own messages, in qomount's form. It writes some lines in pieces.
void LogInQomountForm(fuse_log_level, const char* format, va_list arguments) {
  static bool at_line_start = true;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string_view line(text);
  if (at_line_start) {
    if (line.starts_with("fuse: ")) line.remove_prefix(6);
    std::cerr << "qomount: ";
  }
  std::cerr << line;
  at_line_start = line.ends_with('\n');
}

struct SessionDestroyer {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};
using Session = std::unique_ptr<fuse_session, SessionDestroyer>;

// Serves requests until the session ends; gives the exit status.
int Serve(fuse_session* session, MountedArchive& mounted) {
  const unsigned threads =
      std::thread::hardware_concurrency() >= 2 * kReadAheadThreads ? kReadAheadThreads : 0;
  ReadAhead read_ahead(
      threads, [session, &mounted](std::uint64_t inode, std::uint64_t offset, std::size_t size) {
        StoreInKernelCache(session, mounted, inode, offset, size);
      });
  mounted.read_ahead = &read_ahead;
  fuse_loop_config* config = fuse_loop_cfg_create();
  const int ended = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  read_ahead.Stop();
  mounted.read_ahead = nullptr;
  // A signal ends the loop with its number: an unmount like any other.
  return ended < 0 ? kExitFailure : 0;
}

}  // namespace

int MountAndServe(const MountRequest& request) {
  if (auto failure = CheckMountPoint(request.mount_point)) return Report(*failure);
  auto opened = OpenArchive(request.archive);
  if (auto* failure = std::get_if<Failure>(&opened)) return Report(*failure);
  MountedArchive mounted(std::move(std::get<ArchiveDirectory>(opened)));
  mounted.max_read = MaxRead(request);
  if (auto failure = CheckFuseDevice()) return Report(*failure);

  fuse_set_log_func(LogInQomountForm);
  std::string program = "qomount", dash_o = "-o", options = MountOptions(request, mounted.max_read);
  char* argv[] = {program.data(), dash_o.data(), options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const Session session(
      fuse_session_new(&args, &ArchiveOperations(), sizeof(fuse_lowlevel_ops), &mounted));
  fuse_opt_free_args(&args);
  if (!session) return kExitUsage;  // libfuse has said which option it refuses

  if (fuse_set_signal_handlers(session.get()) != 0) {
    return Report({"cannot handle the signals that unmount"});
  }
  if (fuse_session_mount(session.get(), request.mount_point.c_str()) != 0) {
    fuse_remove_signal_handlers(session.get());
    return Report({request.mount_point + ": the mount failed"});
  }
  int status = kExitFailure;
  if (fuse_daemonize(request.foreground ? 1 : 0) == 0) status = Serve(session.get(), mounted);
  fuse_session_unmount(session.get());
  fuse_remove_signal_handlers(session.get());
  return status;
}

}  // namespace qorun::qomount
