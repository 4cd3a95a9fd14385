/*
 * Makes files under a temporary name and swaps them into place by a rename, so a reader of the
 * final name meets the old file or the new one. Create picks random names until one is free, then
 * sets the mode and takes a lock that lasts as long as the open file. Commit renames; a StagedFile
 * destroyed without it unlinks the temporary. The sweep for leftovers recognises names by the same
 * prefix that creation builds, and relies on that lock to spare files still in use.
 */
#include "host/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <utility>

#include "host/errno_messages.h"
#include "host/new_file_mode.h"

namespace qorun::host {
namespace {

constexpr std::size_t kSuffixLength = 6;
constexpr int kStagedFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Tries before giving up on finding a free name: each is 1 in 56 billion to
// be taken, so only a directory that refuses every name runs out.
constexpr int kNameTries = 100;

std::string RandomSuffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once on first use, so threads need no lock here.
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive: 62 letters give indexes 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

// "NAME.TOOL-tmp-": the part of a temporary name in front of the suffix.
std::string TemporaryPrefix(std::string_view name, std::string_view tool) {
  constexpr std::string_view kMark = "-tmp-";
  // The dot, tool, mark and suffix are kept whole; only the name gives way. With a five-letter
  // tool, fixed is 1 + 5 + 5 + 6 = 17, so under a NAME_MAX of 255 a name keeps at most 238 bytes.
  const std::size_t fixed = 1 + tool.size() + kMark.size() + kSuffixLength;
  if (fixed + name.size() > NAME_MAX)
    name = name.substr(0, NAME_MAX > fixed ? NAME_MAX - fixed : 0);
  std::string prefix(name);
  prefix += '.';
  prefix += tool;
  prefix += kMark;
  return prefix;
}

bool WrittenBefore(const struct stat& status, const timespec& moment) {
  const timespec& written = status.st_mtim;
  return written.tv_sec < moment.tv_sec ||
         (written.tv_sec == moment.tv_sec && written.tv_nsec < moment.tv_nsec);
}

}  // namespace

std::string TemporaryName(std::string_view name, std::string_view tool, std::string_view suffix) {
  return TemporaryPrefix(name, tool) + std::string(suffix);
}

bool IsTemporaryNameOf(std::string_view candidate, std::string_view name, std::string_view tool) {
  // Built by the same function as the real names, so a name cut short there is cut short alike
  // here.
  const std::string prefix = TemporaryPrefix(name, tool);
  return candidate.size() == prefix.size() + kSuffixLength && candidate.starts_with(prefix);
}

Result<StagedFile> StagedFile::Create(int directory, std::string name, std::string_view tool,
                                      std::optional<mode_t> mode) {
  // A mode given is the file's exactly; the umask trims only the usual one.
  const mode_t asked = mode ? S_IRUSR | S_IWUSR : kNewFileMode;
  // Only a taken name is tried again; any other error ends the search at once.
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string temporary = TemporaryName(name, tool, RandomSuffix());
    UniqueFd fd(::openat(directory, temporary.c_str(), kStagedFlags, asked));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return LastHostFailure(HostOperation::kCreate);
    }
    // From here on the destructor removes the file, so a failing fchmod below leaves nothing
    // behind.
    StagedFile made(UniqueFd(), directory, std::move(name), std::move(temporary), std::move(fd));
    if (mode && ::fchmod(made.fd(), *mode) != 0) return LastHostFailure(HostOperation::kCreate);
    // Cannot fail on a descriptor this process has just made.
    (void)::flock(made.fd(), LOCK_EX | LOCK_NB);
    return made;
  }
  return HostFailure(EEXIST, HostOperation::kCreate);
}

Result<StagedFile> StagedFile::Create(const std::string& directory_path, std::string name,
                                      std::string_view tool, std::optional<mode_t> mode) {
  UniqueFd directory(::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return LastHostFailure(HostOperation::kOpen);
  auto made = Create(directory.get(), std::move(name), tool, mode);
  if (!made) return made.failure();
  // Moving a UniqueFd keeps the descriptor's number, so the directory_ set by the other Create
  // stays right.
  made->owned_directory_ = std::move(directory);
  return made;
}

StagedFile::StagedFile(UniqueFd owned_directory, int directory, std::string name,
                       std::string temporary, UniqueFd fd)
    : owned_directory_(std::move(owned_directory)),
      directory_(directory),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)) {}

// The source is marked committed so that its destructor doesn't unlink the file that now belongs
// to the new object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : owned_directory_(std::move(other.owned_directory_)),
      directory_(other.directory_),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
  // Runs before the members are destroyed, so an owned directory is still open for the unlink.
  if (!committed_) ::unlinkat(directory_, temporary_.c_str(), 0);
}

Status StagedFile::Commit(Durability durability) {
  if (::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) {
    return LastHostFailure(HostOperation::kCreate);
  }
  // Set before the sync: the temporary name is gone by now, and a failed sync must not make the
  // destructor unlink it.
  committed_ = true;
  if (durability == Durability::kSyncedName) return SyncDirectory(directory_);
  return {};
}

void RemoveStaleTemporaries(int directory, std::string_view name, std::string_view tool,
                            const timespec& before) {
  // A descriptor of its own for the listing: closedir closes it.
  DIR* listing = ::fdopendir(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryNameOf(entry->d_name, name, tool)) continue;
    // O_NONBLOCK keeps a pipe of a matching name from blocking the open; O_NOFOLLOW makes a
    // symbolic link fail it.
    UniqueFd fd(::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !WrittenBefore(status, before)) {
      continue;
    }
    // Free of every lock: no StagedFile has it open.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(listing);
}

Status SyncDirectory(int directory) {
  // Some file systems cannot sync a directory; they keep no more than that.
  if (::fsync(directory) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return LastHostFailure(HostOperation::kWrite);
  }
  return {};
}

}  // namespace qorun::host
