/*
 * Maps DOS paths to host files and opens, creates, removes and fills them. Resolve walks a path
 * through cached directory listings to a HostTarget, which the public operations then act on,
 * recording in the same listing the names they add or remove. Output files append either by a copy
 * inside the kernel or through a block buffer, and share the CopyState that remembers which of the
 * two still works.
 */
#include "platform/posix_file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/errno_messages.h"
#include "platform/unique_fd.h"

namespace qorun::platform {
namespace {

// 262144 bytes, the most one round of the block copy moves.
constexpr std::size_t kCopyBlockSize = std::size_t{1} << 18;
// The most that one copy_file_range call is asked for; the kernel caps it too.
constexpr std::int64_t kKernelCopyChunk = std::int64_t{1} << 30;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Reads errno, so it must come straight after the failed call, before anything else can change it.
Failure HostFailure(HostOperation operation) { return Failure{MessageForErrno(errno, operation)}; }

std::string JoinHostPath(const std::string& directory, const std::string& name) {
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

// Drops empty parts, so leading, doubled and trailing slashes vanish: "/home//me/" gives "home"
// and "me", and "/" gives nothing.
std::vector<std::string> SplitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    // find returns npos when no slash is left; the minimum turns that into the end of the string.
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Device and inode together tell whether two paths lead to the same file, whatever links or
// spellings they go through.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(UniqueFd fd, std::int64_t length, FileIdentity identity)
      : fd_(std::move(fd)), length_(length), identity_(identity) {}

  std::int64_t Length() const override { return length_; }

  // pread takes its own offset and leaves the descriptor's alone, so reads may come in any order.
  // A result of 0 means the end of the file, and a short read is passed on as it is.
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    while (true) {
      const ssize_t read = ::pread(fd_.get(), out.data(), out.size(), offset);
      if (read >= 0) return static_cast<std::size_t>(read);
      if (errno != EINTR) return HostFailure(HostOperation::kRead);
    }
  }

  Status Close() override {
    // Release gives up ownership first, so the destructor cannot close the number a second time.
    // An interrupted close is not retried: on Linux the descriptor is gone by then, and its number
    // may already belong to another file.
    if (::close(fd_.Release()) != 0 && errno != EINTR) return HostFailure(HostOperation::kClose);
    return {};
  }

  int fd() const { return fd_.get(); }
  const FileIdentity& identity() const { return identity_; }

 private:
  UniqueFd fd_;
  std::int64_t length_;
  FileIdentity identity_;
};

}  // namespace

// The kernel copy is an optimisation: once the kernel refuses it for this run's
// pair of file systems, every copy goes through the block buffer, whose
// outcome (bytes stored, failure) is the one that stands.
struct PosixFileServices::CopyState {
  bool kernel_copy_refused = false;
  std::unique_ptr<std::byte[]> block;

  // Allocated at the first use and then shared by the output files of these services. Its contents
  // hold for one operation, so two files must not copy at the same time.
  std::span<std::byte> Block() {
    if (!block) block = std::make_unique<std::byte[]>(kCopyBlockSize);
    return {block.get(), kCopyBlockSize};
  }
};

namespace {

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(UniqueFd fd, PosixFileServices::CopyState& copy)
      : fd_(std::move(fd)), copy_(copy) {}

  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override {
    // Only a PosixInputFile has a descriptor to hand to the kernel; other sources go through
    // ReadAt.
    if (auto* host_source = dynamic_cast<PosixInputFile*>(&source);
        host_source != nullptr && !copy_.kernel_copy_refused) {
      // Advances offset and count by reference. If 60 of 100 bytes are copied before the kernel
      // gives up, the block copy goes on with the last 40.
      KernelCopy(*host_source, offset, count);
      if (count == 0) return {};
    }
    return BlockCopy(source, offset, count);
  }

  Status AppendZeros(std::int64_t count) override {
    // A hole reads back as zeros and costs no writing. Where the file cannot
    // grow so (a device, a file-size limit), the zeros are written, so that a
    // failure strikes exactly where writing them would.
    if (::ftruncate(fd_.get(), end_ + count) == 0 && ::lseek(fd_.get(), 0, SEEK_END) >= 0) {
      // The seek in the condition is needed because ftruncate leaves the file position where it
      // was; without it the next write would land at the start of the hole instead of behind it.
      end_ += count;
      return {};
    }
    // Overwrites the shared block. BlockCopy may call this because by then it has written out
    // everything it read.
    std::span<std::byte> block = copy_.Block();
    std::fill(block.begin(), block.end(), std::byte{0});
    while (count > 0) {
      const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(block)));
      if (auto written = WriteAll(block.first(chunk)); !written) return written;
      count -= static_cast<std::int64_t>(chunk);
    }
    return {};
  }

  Status Close() override {
    if (::close(fd_.Release()) != 0 && errno != EINTR) return HostFailure(HostOperation::kClose);
    return {};
  }

 private:
  // Copies in the kernel as far as it will; leaves in `offset` and `count`
  // what is still to be copied.
  void KernelCopy(PosixInputFile& source, std::int64_t& offset, std::int64_t& count) {
    while (count > 0) {
      // The kernel advances this copy, not the descriptor's position. The null output offset makes
      // it write at the output's current position and move that along, as write does.
      loff_t in_offset = offset;
      const auto chunk = static_cast<std::size_t>(std::min(count, kKernelCopyChunk));
      const ssize_t copied = ::copy_file_range(source.fd(), &in_offset, fd_.get(), nullptr, chunk, 0);
      if (copied > 0) {
        offset += copied;
        count -= copied;
        end_ += copied;
        continue;
      }
      if (copied < 0 && errno == EINTR) continue;
      // These errors say that the call does not work for such files, so later copies skip it.
      // Others, such as a full disk, end only this attempt.
      if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EBADF)) {
        copy_.kernel_copy_refused = true;
      }
      // The source ended early, or a failure that the block copy meets again
      // and reports at the exact byte.
      return;
    }
  }

  // Appends exactly count bytes unless it fails: 300000 bytes go as 262144 and then 37856, and
  // whatever a source that ended early lacks is made up with zeros.
  Status BlockCopy(InputFile& source, std::int64_t offset, std::int64_t count) {
    std::span<std::byte> block = copy_.Block();
    while (count > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(block)));
      auto read = source.ReadAt(offset, block.first(want));
      if (!read) return read.failure();
      if (*read == 0) return AppendZeros(count);  // the source ended early
      if (auto written = WriteAll(block.first(*read)); !written) return written;
      offset += static_cast<std::int64_t>(*read);
      count -= static_cast<std::int64_t>(*read);
    }
    return {};
  }

  // write may store less than it was given, so this goes on with the rest. end_ grows with each
  // part, which keeps it right even when a later part fails; AppendZeros computes the new file
  // size from it.
  Status WriteAll(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        end_ += written;
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      // A write that stores nothing without a cause means a full device.
      if (written == 0) return Failure{Message::kDiskFull};
      return HostFailure(HostOperation::kWrite);
    }
    return {};
  }

  UniqueFd fd_;
  PosixFileServices::CopyState& copy_;
  std::int64_t end_ = 0;  // bytes in the file: it was empty when opened
};

// The refusals CreateOutput may report as a read-only file instead of a failure.
bool IsReadOnlyRefusal(int error) { return error == EACCES || error == EPERM; }

// stat follows symbolic links and needs no permission on the file itself, so it works where
// opening was refused.
Result<FileIdentity> IdentityOf(const std::string& host_path) {
  struct stat status {};
  if (::stat(host_path.c_str(), &status) != 0) return HostFailure(HostOperation::kOpen);
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

// Without a known working directory the object is still built, but Resolve then refuses every
// path.
PosixFileServices::PosixFileServices() : copy_(std::make_unique<CopyState>()) {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
    drive_.current_directory = SplitHostPath(buffer.data());
    working_directory_known_ = true;
  }
}

PosixFileServices::~PosixFileServices() = default;

std::string PosixFileServices::HostTarget::Path() const { return JoinHostPath(directory, name); }

// Reads a directory once and answers from the cache afterwards. Names added or removed here are
// kept up to date by the callers; changes made by other programs are not seen, which is why
// creating a file must still be ready for EEXIST.
Result<DirectoryListing*> PosixFileServices::Listing(const std::string& directory) {
  if (auto it = listings_.find(directory); it != listings_.end()) return &it->second;

  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return HostFailure(HostOperation::kOpen);
  DirectoryListing listing;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.Add(std::string(name));
  }
  ::closedir(stream);
  return &listings_.insert_or_assign(directory, std::move(listing)).first->second;
}

// Finds the host's spelling of each part by looking it up in its parent's listing. With the
// working directory home/me, the path home/me/OUT.TXT starts at "." with next at 2, so only
// OUT.TXT is looked up; tmp/OUT.TXT starts at "/" and looks up tmp first. A missing directory is a
// failure, but a missing last part is not: it comes back with exists false.
Result<PosixFileServices::HostTarget> PosixFileServices::Resolve(const DosPath& path) {
  if (!working_directory_known_) return Failure{Message::kPathNotFound};

  // Names in the working directory, the common case, resolve from it directly.
  const auto& cwd = drive_.current_directory;
  const bool in_cwd = path.parts.size() >= cwd.size() &&
                      std::equal(cwd.begin(), cwd.end(), path.parts.begin());
  std::string directory = in_cwd ? "." : "/";
  std::size_t next = in_cwd ? cwd.size() : 0;
  // The path is the starting directory itself. It has no listing, and exists is true so that no
  // caller tries to create it and use the null pointer.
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
  // A name not found keeps the spelling asked for, which becomes the new file's name.
  return HostTarget{directory, name ? *name : part, name != nullptr, *listing};
}

Result<OpenedInput> PosixFileServices::OpenOrCreate(const DosPath& path) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  const std::string host_path = target->Path();
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

  bool created = false;
  UniqueFd fd;
  if (!target->exists) {
    // O_EXCL makes created reliable: it is true only when this call made the file. If the name has
    // turned up since the listing was read, the plain open below takes over.
    fd.Reset(::open(host_path.c_str(), kFlags | O_CREAT | O_EXCL, kNewFileMode));
    if (fd.valid()) {
      created = true;
      target->listing->Add(target->name);
    } else if (errno != EEXIST) {
      return HostFailure(HostOperation::kCreate);
    }
  }
  if (!fd.valid()) {
    fd.Reset(::open(host_path.c_str(), kFlags));
    if (!fd.valid()) return HostFailure(HostOperation::kOpen);
  }

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return HostFailure(HostOperation::kOpen);
  // A directory opens without error for reading, so it has to be caught here.
  if (S_ISDIR(status.st_mode)) return Failure{MessageForErrno(EISDIR, HostOperation::kOpen)};
  // Only a regular file has a length; a device or a pipe reads as empty.
  const std::int64_t length = S_ISREG(status.st_mode) ? status.st_size : 0;
  return OpenedInput{
      std::make_unique<PosixInputFile>(std::move(fd), length,
                                       FileIdentity{status.st_dev, status.st_ino}),
      created};
}

Status PosixFileServices::Remove(const DosPath& path) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  if (::unlink(target->Path().c_str()) != 0) return HostFailure(HostOperation::kRemove);
  // Forgotten only once unlink has succeeded; a failed removal leaves the name in the listing.
  if (target->listing != nullptr) target->listing->Forget(target->name);
  return {};
}

// Has three outcomes: a file ready for writing, a failure, or an OpenedOutput without a file,
// which stands for a read-only target. An existing file is emptied last, after the checks, so a
// refusal leaves its contents alone.
Result<OpenedOutput> PosixFileServices::CreateOutput(const DosPath& path,
                                                     const InputFile& never_this) {
  auto target = Resolve(path);
  if (!target) return target.failure();
  const std::string host_path = target->Path();
  // O_TRUNC is left out on purpose: the open alone would empty the file before it could be
  // compared with never_this.
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

  if (!target->exists) {
    UniqueFd fd(::open(host_path.c_str(), kFlags | O_CREAT | O_EXCL, kNewFileMode));
    if (fd.valid()) {
      target->listing->Add(target->name);
      return OpenedOutput{std::make_unique<PosixOutputFile>(std::move(fd), *copy_)};
    }
    if (errno != EEXIST) return HostFailure(HostOperation::kCreate);
    // Made by someone else since the directory was listed: replace it below.
  }

  // Null when never_this is another kind of input; then no file counts as the resource.
  const auto* resource = dynamic_cast<const PosixInputFile*>(&never_this);
  auto is_resource = [&](const FileIdentity& identity) {
    return resource != nullptr && identity == resource->identity();
  };

  UniqueFd fd(::open(host_path.c_str(), kFlags));
  if (!fd.valid()) {
    if (!IsReadOnlyRefusal(errno)) return HostFailure(HostOperation::kOpen);
    // There is no descriptor to ask, so the path is looked up again. The resource is reported as
    // already open even when it is read-only too.
    auto identity = IdentityOf(host_path);
    if (!identity) return identity.failure();
    if (is_resource(*identity)) return Failure{Message::kFileAlreadyOpen};
    return OpenedOutput{};
  }

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return HostFailure(HostOperation::kOpen);
  if (is_resource({status.st_dev, status.st_ino})) return Failure{Message::kFileAlreadyOpen};
  // Root may open any file for writing; a file without a write bit is
  // read-only all the same.
  if ((status.st_mode & kAnyWriteBit) == 0) return OpenedOutput{};
  // Only a regular file with contents needs emptying; ftruncate would fail on a device or a pipe.
  if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) {
    return HostFailure(HostOperation::kWrite);
  }
  return OpenedOutput{std::make_unique<PosixOutputFile>(std::move(fd), *copy_)};
}

}  // namespace qorun::platform
