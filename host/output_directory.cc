/*
 * Creates files relative to a directory descriptor, so a later change of the working directory
 * does not redirect them. The ways of opening meet in Made, which reads a listing when names are
 * to be folded. Create first tries an exclusive creation and only on EEXIST looks at what is
 * there, then reports it as left or stages a replacement. The NewFile it gives must be committed;
 * otherwise its destructor undoes the creation.
 */
#include "host/output_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "host/errno_messages.h"
#include "host/new_file_mode.h"

namespace qorun::host {
namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Result<std::unique_ptr<OutputDirectory>> OutputDirectory::Made(UniqueFd fd, Names names) {
  std::unique_ptr<OutputDirectory> directory(new OutputDirectory(std::move(fd)));
  if (names == Names::kAsQorun) {
    auto listing = ReadDirectoryListing(directory->fd_.get());
    if (!listing) return listing.failure();
    directory->listing_ = std::move(*listing);
  }
  return directory;
}

Result<std::unique_ptr<OutputDirectory>> OutputDirectory::Open(const std::string& path,
                                                               Names names) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  return Made(std::move(fd), names);
}

Result<std::unique_ptr<OutputDirectory>> OutputDirectory::OpenDescriptor(int fd, Names names) {
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return LastHostFailure(HostOperation::kOpen);
  struct stat status {};
  if (::fstat(own.get(), &status) != 0) return LastHostFailure(HostOperation::kOpen);
  // fcntl duplicates a descriptor of any kind, so the type is checked here; Open has O_DIRECTORY
  // for that.
  if (!S_ISDIR(status.st_mode)) return HostFailure(ENOTDIR, HostOperation::kOpen);
  return Made(std::move(own), names);
}

Result<std::unique_ptr<OutputDirectory>> OutputDirectory::OpenEmpty(const std::string& path) {
  // EEXIST is let through even when a plain file is there: Open's O_DIRECTORY then refuses it.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    return LastHostFailure(HostOperation::kCreate);
  }
  auto directory = Open(path, Names::kExact);
  if (!directory) return directory;
  // A descriptor of its own for the listing: closedir closes it.
  DIR* listing = ::fdopendir(::dup((*directory)->fd_.get()));
  if (listing == nullptr) return LastHostFailure(HostOperation::kOpen);
  bool empty = true;
  // readdir gives null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  // Saved first, as closedir may change errno.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return HostFailure(error, HostOperation::kRead);
  if (!empty) return HostFailure(ENOTEMPTY, HostOperation::kCreate);
  return directory;
}

std::string OutputDirectory::HostName(const std::string& name) const {
  if (listing_) {
    if (const std::string* there = listing_->Find(name)) return *there;
  }
  return name;
}

Result<OutputDirectory::Created> OutputDirectory::Create(const std::string& asked,
                                                         Existing existing,
                                                         const FileIdentity* never_this) {
  // The listing needs no update for what is made here: a file is made only
  // under a name that the listing does not map elsewhere.
  const std::string name = HostName(asked);
  // O_EXCL makes the file only where nothing, not even a dangling link, is.
  UniqueFd fd(::openat(fd_.get(), name.c_str(), kNewFileFlags, kNewFileMode));
  if (fd.valid()) {
    return Created{std::make_unique<NewFile>(fd_.get(), name, std::move(fd), engine_)};
  }
  if (errno != EEXIST) return LastHostFailure(HostOperation::kCreate);
  // Decided before the type is looked at: with kKeep a directory too gives kKept, not kDirectory.
  if (existing == Existing::kKeep) return Created{nullptr, Left::kKept};

  struct stat status {};
  // Looks at a link itself, not its target, so a link to a directory is replaced rather than
  // reported as kDirectory.
  if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostFailure(HostOperation::kOpen);
  }
  if (S_ISDIR(status.st_mode)) return Created{nullptr, Left::kDirectory};
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return Created{nullptr, Left::kOther};
  // Compared by device and inode, so another hard link to `never_this` is caught too. A symbolic
  // link to it is not refused: the rename replaces the link and leaves its target.
  if (never_this != nullptr && S_ISREG(status.st_mode) &&
      FileIdentity{status.st_dev, status.st_ino} == *never_this) {
    return Created{nullptr, Left::kProtected};
  }

  auto staged = StagedFile::Create(fd_.get(), name, "qopack");
  if (!staged) return staged.failure();
  // The staged file keeps its descriptor, and with it its lock, to the end.
  UniqueFd output(::dup(staged->fd()));
  if (!output.valid()) return LastHostFailure(HostOperation::kCreate);
  return Created{std::make_unique<NewFile>(std::move(*staged), std::move(output), engine_)};
}

// `directory` is borrowed: the destructor may unlink through it, so the OutputDirectory must
// outlive this object.
NewFile::NewFile(int directory, std::string name, UniqueFd fd, CopyEngine& engine)
    : directory_(directory), name_(std::move(name)), file_(std::move(fd), engine) {}

NewFile::NewFile(StagedFile staged, UniqueFd fd, CopyEngine& engine)
    : staged_(std::move(staged)), file_(std::move(fd), engine) {}

NewFile::~NewFile() {
  if (done_) return;
  // The file is ours, made exclusively: whatever was written goes with it.
  (void)file_.Close();
  // A staged file's temporary name is left to staged_ to remove; what it was to replace still
  // stands.
  if (!staged_) ::unlinkat(directory_, name_.c_str(), 0);
}

Status NewFile::Commit() {
  // Closed before the rename, so that a write error that shows only at close leaves the old file
  // in place.
  if (auto closed = file_.Close(); !closed) return closed;
  if (staged_) {
    if (auto renamed = staged_->Commit(Durability::kRename); !renamed) return renamed;
  }
  // Set last: after a failed close or rename the destructor still cleans up.
  done_ = true;
  return {};
}

}  // namespace qorun::host
