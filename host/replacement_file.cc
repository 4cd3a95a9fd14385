#include "host/replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/errno_messages.h"

namespace qorun::host {
namespace {

constexpr std::string_view kTool = "qopack";

// The file that `target` leads to through any symbolic links; `target`
// itself where it leads to nothing yet.
std::string Resolved(const std::string& target) {
  char resolved[PATH_MAX];
  if (::realpath(target.c_str(), resolved) == nullptr) return target;
  return resolved;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::Create(const std::string& target) {
  const std::string path = Resolved(target);
  const std::string directory = DirectoryOf(path);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME, &started);
  struct stat old {};
  const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  auto staged = StagedFile::Create(
      directory, name, kTool, replaces ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt);
  if (!staged) return staged.failure();
  // The owner as the host permits: any for root, else only a group that the
  // user is in; where neither is, the file is the user's, as any new one.
  if (replaces && ::fchown(staged->fd(), old.st_uid, old.st_gid) != 0) {
    (void)::fchown(staged->fd(), static_cast<uid_t>(-1), old.st_gid);
  }
  RemoveStaleTemporaries(staged->directory(), name, kTool, started);
  // The staged file keeps its descriptor, and with it the lock, to the end.
  UniqueFd output(::dup(staged->fd()));
  if (!output.valid()) return LastHostFailure(HostOperation::kCreate);
  return std::unique_ptr<ReplacementFile>(
      new ReplacementFile(std::move(*staged), std::move(output)));
}

ReplacementFile::ReplacementFile(StagedFile staged, UniqueFd output)
    : staged_(std::move(staged)),
      file_(std::make_unique<PosixOutputFile>(std::move(output), engine_)) {}

ReplacementFile::~ReplacementFile() { file_.reset(); }

Status ReplacementFile::Commit() {
  if (::fsync(file_->fd()) != 0) return LastHostFailure(HostOperation::kWrite);
  if (auto closed = file_->Close(); !closed) return closed;
  return staged_.Commit(Durability::kSyncedName);
}

EditLock::EditLock(const std::string& path) {
  while (true) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return;
    int locked = 0;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return;
    // The editor in front may have replaced the file meanwhile: the lock is
    // then on a file that no name leads to any more.
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0) return;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = std::move(fd);
      return;
    }
  }
}

}  // namespace qorun::host
