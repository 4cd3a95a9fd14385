/*
 * Opens or makes a directory, proves it empty, and then creates files through the descriptor it
 * kept. The emptiness check happens once, in OpenEmpty; after that CreateFile relies on exclusive
 * creation to refuse a name that has appeared since.
 */
#include "platform/output_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errno_messages.h"

namespace qorun::platform {

Result<std::unique_ptr<OutputDirectory>> OutputDirectory::OpenEmpty(const std::string& path) {
  // A path that exists already is no failure yet: the open below refuses anything that is not a
  // directory.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    return LastHostFailure(HostOperation::kCreate);
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);

  // A second descriptor for the listing: closedir closes the one it owns.
  DIR* listing = ::fdopendir(::dup(fd.get()));
  if (listing == nullptr) return LastHostFailure(HostOperation::kOpen);
  bool empty = true;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at zero.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  // Saved before closedir, which may change errno.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return HostFailure(error, HostOperation::kRead);
  if (!empty) return HostFailure(ENOTEMPTY, HostOperation::kCreate);
  return std::unique_ptr<OutputDirectory>(new OutputDirectory(std::move(fd)));
}

Result<std::unique_ptr<PosixOutputFile>> OutputDirectory::CreateFile(const std::string& name) {
  UniqueFd file(::openat(fd_.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return LastHostFailure(HostOperation::kCreate);
  return std::make_unique<PosixOutputFile>(std::move(file), engine_);
}

}  // namespace qorun::platform
