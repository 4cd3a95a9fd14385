#include "qomount/mount_session.h"

#include <dirent.h>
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
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

Error HostError(const std::string& label, int error) {
  return Error{ErrorCode::kIoError, label + ": " + std::generic_category().message(error)};
}

int Report(const Error& error) {
  std::cerr << "qomount: " << error.message << '\n';
  return kExitFailure;
}

// Whether anything but "." and ".." is in the directory at `path`.
bool HoldsAnything(const std::string& path) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return false;  // the mount says why, if it fails
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// Whether a file system is mounted at `path` itself.
bool IsMountPoint(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &status) == 0 &&
      (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat self {
  }, parent{};
  if (::stat(path.c_str(), &self) != 0 || ::stat((path + "/..").c_str(), &parent) != 0) {
    return false;
  }
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// The mount point, a directory that nothing is mounted on and that holds
// nothing, so that the mount hides nothing; -o nonempty lets it.
Expected<struct stat> MountPointStatus(const MountRequest& request) {
  const std::string& path = request.mount_point;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return HostError(path, errno);
  if (!S_ISDIR(status.st_mode)) return HostError(path, ENOTDIR);
  if (!request.nonempty) {
    if (IsMountPoint(path)) {
      return Error{ErrorCode::kInvalidArgument,
                   path + ": already a mount point (-o nonempty mounts over it)"};
    }
    if (HoldsAnything(path)) {
      return Error{ErrorCode::kInvalidArgument,
                   path + ": not empty (-o nonempty mounts over what it holds)"};
    }
  }
  return status;
}

// Where qorun stops, for people.
std::string Where(const Stop& stop) {
  return "qorun stops at entry " + std::to_string(stop.index) + " (" + std::string(stop.message) +
         ")";
}

// The archive, when qorun extracts it whole: its directory and every entry's
// data inside the file and every entry one that qorun writes, at least one.
// The format has no magic number, so nothing less tells an archive from a
// file of another kind; --force shows what qorun would extract from any file
// whose first entry it writes, up to where it stops.
Expected<ArchiveDirectory> OpenArchive(const MountRequest& request) {
  const std::string& path = request.archive;
  auto archive = Archive::Open(path);
  if (!archive) return archive.error();
  const Stop* stop = archive->stop();
  if (archive->entries().empty()) {
    if (stop != nullptr) {
      return Error{ErrorCode::kInvalidArgument,
                   path + ": not a resource file: qorun stops at its first entry (" +
                       std::string(stop->message) + ")"};
    }
    return Error{ErrorCode::kInvalidArgument, path + ": holds no files"};
  }
  if (!archive->whole() && !request.force) {
    const std::string why = stop != nullptr ? Where(*stop) : "data lie behind its end";
    return Error{ErrorCode::kInvalidArgument,
                 path + ": not a whole resource file: " + why + " (--force shows it all the same)"};
  }
  if (stop != nullptr) {
    std::cerr << "qomount: " << path << ": warning: " << Where(*stop)
              << ": only the entries in front of it are shown\n";
  }
  struct stat status {};
  if (::fstat(archive->descriptor(), &status) != 0) return HostError(path, errno);
  if (request.uid) status.st_uid = *request.uid;
  if (request.gid) status.st_gid = *request.gid;
  return ArchiveDirectory(std::move(*archive), status, request.umask);
}

// What is to be mounted, once the mount point, the archive and the FUSE
// device, in this order, have shown themselves usable.
Expected<ArchiveDirectory> OpenForMount(const MountRequest& request) {
  if (auto mount_point = MountPointStatus(request); !mount_point) return mount_point.error();
  auto directory = OpenArchive(request);
  if (!directory) return directory;
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    const int error = errno;
    Error unavailable = HostError("/dev/fuse", error);
    if (error == ENOENT) unavailable.message += " (FUSE is not available: load the fuse module)";
    return unavailable;
  }
  ::close(fuse);
  return directory;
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
  if (request.debug) options += ",debug";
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

// Serves requests until the session ends, in the threads that the command
// line asks for; gives the exit status.
int Serve(fuse_session* session, MountedArchive& mounted, const MountRequest& request) {
  const unsigned threads =
      std::thread::hardware_concurrency() >= 2 * kReadAheadThreads ? kReadAheadThreads : 0;
  ReadAhead read_ahead(
      threads, [session, &mounted](std::uint64_t inode, std::uint64_t offset, std::size_t size) {
        StoreInKernelCache(session, mounted, inode, offset, size);
      });
  mounted.read_ahead = &read_ahead;
  int ended = 0;
  if (request.single_thread) {
    ended = fuse_session_loop(session);
  } else {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_clone_fd(config, request.clone_fd ? 1 : 0);
    // libfuse's defaults where the command line gives none (UINT_MAX).
    constexpr unsigned kUnset = std::numeric_limits<unsigned>::max();
    if (request.max_idle_threads != kUnset) {
      fuse_loop_cfg_set_idle_threads(config, request.max_idle_threads);
    }
    if (request.max_threads != kUnset && request.max_threads != 0) {
      fuse_loop_cfg_set_max_threads(config, request.max_threads);
    }
    ended = fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
  }
  read_ahead.Stop();
  mounted.read_ahead = nullptr;
  // A signal ends the loop with its number: an unmount like any other.
  return ended < 0 ? kExitFailure : 0;
}

}  // namespace

int MountAndServe(const MountRequest& request) {
  auto opened = OpenForMount(request);
  if (!opened) return Report(opened.error());
  MountedArchive mounted(std::move(*opened));
  mounted.max_read = MaxRead(request);

  fuse_set_log_func(LogInQomountForm);
  std::string program = "qomount", dash_o = "-o", options = MountOptions(request, mounted.max_read);
  char* argv[] = {program.data(), dash_o.data(), options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const Session session(
      fuse_session_new(&args, &ArchiveOperations(), sizeof(fuse_lowlevel_ops), &mounted));
  fuse_opt_free_args(&args);
  if (!session) return kExitUsage;  // libfuse has said which option it refuses

  if (fuse_set_signal_handlers(session.get()) != 0) {
    return Report({ErrorCode::kIoError, "cannot handle the signals that unmount"});
  }
  if (fuse_session_mount(session.get(), request.mount_point.c_str()) != 0) {
    fuse_remove_signal_handlers(session.get());
    return Report({ErrorCode::kIoError, request.mount_point + ": the mount failed"});
  }
  int status = kExitFailure;
  if (fuse_daemonize(request.foreground ? 1 : 0) == 0)
    status = Serve(session.get(), mounted, request);
  fuse_session_unmount(session.get());
  fuse_remove_signal_handlers(session.get());
  return status;
}

}  // namespace qorun::qomount
