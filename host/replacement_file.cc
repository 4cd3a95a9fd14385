#include "host/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/errno_messages.h"
#include "host/new_file_mode.h"

namespace qorun::host {

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::Create(const std::string& target) {
  std::string temporary = target + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return LastHostFailure(HostOperation::kCreate);
  // mkostemp makes the file private; an archive gets the usual mode.
  // A mode the host refuses leaves the archive private, which is no reason
  // to fail the edit.
  (void)GiveNewFileMode(fd.get());
  return std::unique_ptr<ReplacementFile>(
      new ReplacementFile(target, std::move(temporary), std::move(fd)));
}

ReplacementFile::ReplacementFile(std::string target, std::string temporary, UniqueFd fd)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      file_(std::make_unique<PosixOutputFile>(std::move(fd), engine_)) {}

ReplacementFile::~ReplacementFile() {
  file_.reset();
  if (!committed_) ::unlink(temporary_.c_str());
}

Status ReplacementFile::Commit() {
  if (::fsync(file_->fd()) != 0) return LastHostFailure(HostOperation::kWrite);
  if (auto closed = file_->Close(); !closed) return closed;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return LastHostFailure(HostOperation::kCreate);
  }
  committed_ = true;
  return SyncDirectoryOf(target_);
}

Status SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  // Some file systems cannot sync a directory; they keep no more than that.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return LastHostFailure(HostOperation::kWrite);
  }
  return {};
}

}  // namespace qorun::host
