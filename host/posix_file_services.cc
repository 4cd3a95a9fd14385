#include "host/posix_file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "host/errno_messages.h"
#include "host/new_file_mode.h"
#include "host/posix_input_file.h"
#include "host/posix_output_file.h"
#include "host/staged_file.h"
#include "host/unique_fd.h"

namespace qorun::host {
namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kInputFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kOutputFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string JoinHostPath(const std::string& directory, const std::string& name) {
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsReadOnlyRefusal(int error) { return error == EACCES || error == EPERM; }

// A new empty file, open for writing, that takes the place of the link
// `link_name` in `directory`. It is made under a temporary name and renamed
// over the link, so the name leads to the link or to the new file and to
// nothing else at every moment; whatever the link points to is left alone,
// and the link stays as it was when the new file cannot be made.
Result<UniqueFd> NewFileInPlaceOf(const std::string& directory, const std::string& link_name) {
  auto staged = StagedFile::Create(directory, link_name, "qorun");
  if (!staged) return staged.failure();
  if (auto committed = staged->Commit(Durability::kRename); !committed) return committed.failure();
  return staged->TakeDescriptor();
}

}  // namespace

PosixFileServices::PosixFileServices() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
    drive_.current_directory = SplitHostPath(buffer.data());
    working_directory_known_ = true;
  }
}

PosixFileServices::~PosixFileServices() = default;

std::string PosixFileServices::HostTarget::Path() const { return JoinHostPath(directory, name); }

Result<DirectoryListing*> PosixFileServices::Listing(const std::string& directory) {
  const bool working = directory == ".";
  if (working && working_listing_ != nullptr) return working_listing_;
  if (auto it = listings_.find(directory); it != listings_.end()) return &it->second;

  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return LastHostFailure(HostOperation::kOpen);
  DirectoryListing listing;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.Add(std::string(name));
  }
  ::closedir(stream);
  DirectoryListing* made = &listings_.insert_or_assign(directory, std::move(listing)).first->second;
  if (working) working_listing_ = made;
  return made;
}

Result<PosixFileServices::HostTarget> PosixFileServices::Resolve(const DosPath& path) {
  if (!working_directory_known_) return Failure{Message::kPathNotFound};

  // Names in the working directory, the common case, resolve from it directly.
  const auto& cwd = drive_.current_directory;
  const bool in_cwd =
      path.parts.size() >= cwd.size() && std::equal(cwd.begin(), cwd.end(), path.parts.begin());
  std::string directory = in_cwd ? "." : "/";
  std::size_t next = in_cwd ? cwd.size() : 0;
  if (next == path.parts.size()) return HostTarget{directory, ".", true, nullptr};

  for (; next + 1 < path.parts.size(); ++next) {
    auto listing = Listing(directory);
    if (!listing) return listing.failure();
    const std::string* name = (*listing)->Find(path.parts[next]);
    if (name == nullptr) return Failure{Message::kPathNotFound};
    directory = JoinHostPath(directory, *name);
  }

  auto listing = Listing(directory);
  if (!listing) return listing.failure();
  const std::string& part = path.parts.back();
  const std::string* name = (*listing)->Find(part);
  return HostTarget{directory, name ? *name : part, name != nullptr, *listing};
}

Result<OpenedInput> PosixFileServices::OpenOrCreate(const DosPath& path) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  const std::string host_path = target->Path();

  bool created = false;
  UniqueFd fd;
  if (!target->exists) {
    fd.Reset(::open(host_path.c_str(), kInputFlags | O_CREAT | O_EXCL, kNewFileMode));
    if (fd.valid()) {
      created = true;
      target->listing->AddFolded(target->name);
    } else if (errno != EEXIST) {
      return LastHostFailure(HostOperation::kCreate);
    }
  }
  if (!fd.valid()) {
    fd.Reset(::open(host_path.c_str(), kInputFlags));
    if (!fd.valid()) return LastHostFailure(HostOperation::kOpen);
  }
  auto file = PosixInputFile::FromDescriptor(std::move(fd));
  if (!file) return file.failure();
  return OpenedInput{std::move(*file), created};
}

Status PosixFileServices::Remove(const DosPath& path) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  if (::unlink(target->Path().c_str()) != 0) return LastHostFailure(HostOperation::kRemove);
  if (target->listing != nullptr) target->listing->Forget(target->name);
  return {};
}

Result<OpenedOutput> PosixFileServices::CreateOutput(const DosPath& path,
                                                     const InputFile& never_this) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  const std::string host_path = target->Path();

  if (!target->exists) {
    UniqueFd fd(::open(host_path.c_str(), kOutputFlags | O_CREAT | O_EXCL, kNewFileMode));
    if (fd.valid()) {
      target->listing->AddFolded(target->name);
      return OpenedOutput{std::make_unique<PosixOutputFile>(std::move(fd), copy_engine_)};
    }
    if (errno != EEXIST) return LastHostFailure(HostOperation::kCreate);
    // Made by someone else since the directory was listed: replace it below.
  }

  const auto* resource = dynamic_cast<const PosixInputFile*>(&never_this);
  auto is_resource = [&](const FileIdentity& identity) {
    return resource != nullptr && identity == resource->identity();
  };
  // Only a regular file is ever opened for writing, and never the resource.
  auto refusal = [&](const struct stat& file) -> std::optional<Failure> {
    if (!S_ISREG(file.st_mode)) return Failure{Message::kPathFileAccessError};
    if (is_resource({file.st_dev, file.st_ino})) return Failure{Message::kFileAlreadyOpen};
    return std::nullopt;
  };

  struct stat status {};
  if (::lstat(host_path.c_str(), &status) != 0) return LastHostFailure(HostOperation::kOpen);
  if (S_ISLNK(status.st_mode)) {
    // A link is never written through: a new file takes its place.
    if (auto identity = IdentityOf(host_path); identity && is_resource(*identity)) {
      return Failure{Message::kFileAlreadyOpen};
    }
    auto fd = NewFileInPlaceOf(target->directory, target->name);
    if (!fd) return fd.failure();
    return OpenedOutput{std::make_unique<PosixOutputFile>(std::move(*fd), copy_engine_)};
  }
  if (auto refused = refusal(status)) return *refused;

  UniqueFd fd(::open(host_path.c_str(), kOutputFlags | O_NOFOLLOW));
  if (!fd.valid()) {
    if (IsReadOnlyRefusal(errno)) return OpenedOutput{};
    return LastHostFailure(HostOperation::kOpen);
  }
  // Looked at again: the name may have changed hands since it was looked up.
  if (::fstat(fd.get(), &status) != 0) return LastHostFailure(HostOperation::kOpen);
  if (auto refused = refusal(status)) return *refused;
  // Root may open any file for writing; a file without a write bit is
  // read-only all the same.
  if ((status.st_mode & kAnyWriteBit) == 0) return OpenedOutput{};
  if (status.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) {
    return LastHostFailure(HostOperation::kWrite);
  }
  return OpenedOutput{std::make_unique<PosixOutputFile>(std::move(fd), copy_engine_)};
}

}  // namespace qorun::host
