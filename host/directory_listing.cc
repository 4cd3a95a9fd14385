#include "host/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "format/name_rules.h"
#include "host/errno_messages.h"

namespace qorun::host {

void DirectoryListing::Add(std::string host_name) {
  auto folded = FoldPart(host_name, Wildcards::kRefused);
  if (folded && *folded == host_name) {
    by_fold_.insert_or_assign(std::move(*folded), std::move(host_name));
    return;
  }
  unfolded_.insert(host_name);
  if (!folded) return;
  auto [it, inserted] = by_fold_.try_emplace(std::move(*folded), host_name);
  // An exact match keeps its place; otherwise the smallest name wins.
  if (!inserted && it->second != it->first && host_name < it->second) it->second = host_name;
}

void DirectoryListing::AddFolded(const std::string& dos_name) {
  by_fold_.insert_or_assign(dos_name, dos_name);
}

void DirectoryListing::Forget(const std::string& host_name) {
  unfolded_.erase(host_name);
  if (auto it = by_fold_.find(host_name); it != by_fold_.end() && it->second == host_name) {
    by_fold_.erase(it);
  }
}

const std::string* DirectoryListing::Find(const std::string& part) const {
  // Folding is idempotent, so no unfolded name is ever a key of by_fold_: the
  // order of the two lookups does not matter, and the common one goes first.
  if (auto folded = by_fold_.find(part); folded != by_fold_.end()) return &folded->second;
  if (auto exact = unfolded_.find(part); exact != unfolded_.end()) return &*exact;
  return nullptr;
}

Result<DirectoryListing> ReadDirectoryListing(int directory) {
  // A new open of "." rather than a dup: a dup would share the stream position.
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastHostFailure(HostOperation::kOpen);
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    return HostFailure(error, HostOperation::kOpen);
  }
  DirectoryListing listing;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.Add(std::string(name));
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return HostFailure(error, HostOperation::kRead);
  return listing;
}

}  // namespace qorun::host
