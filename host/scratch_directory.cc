/*
 * Makes a temporary directory for a tool, stores and opens files in it by name, and deletes the
 * whole tree on destruction. Ownership lies in path_: the object whose path_ is not empty removes
 * the directory. Put and Open both build paths with PathOf, so a name stored by one is found by
 * the other.
 */
#include "host/scratch_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/host_error.h"
#include "host/unique_fd.h"

namespace qorun::host {

Expected<ScratchDirectory> ScratchDirectory::Create(std::string_view tool) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return HostError(error.value(), "the temporary directory");
  std::string path = (temporary / (std::string(tool) + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside this string, so afterwards it holds the real name.
  if (::mkdtemp(path.data()) == nullptr) return HostError(errno, path);
  return ScratchDirectory(std::move(path));
}

// The exchange leaves the source definitely empty, which a plain string move does not promise, so
// its destructor removes nothing.
ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  // What cannot be removed stays in the temporary directory, whose own
  // cleaning takes it; there is no one to tell.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

Expected<bool> ScratchDirectory::Put(std::string_view name, std::string_view bytes) const {
  const std::string path = PathOf(name);
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return HostError(errno, path);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // What was written so far stays, so another Put of this name fails with EEXIST.
    if (written < 0) return HostError(errno, path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Expected<std::unique_ptr<PosixInputFile>> ScratchDirectory::Open(std::string_view name) const {
  const std::string path = PathOf(name);
  auto file = PosixInputFile::Open(path);
  if (!file) return FileError(path, file.failure());
  return std::move(*file);
}

}  // namespace qorun::host
