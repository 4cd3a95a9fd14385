/*
 * Turns an open descriptor into a source of archive bytes: Adopt checks with fstat that it is a
 * regular file and takes the size from that same call, and ReadAt then reads by offset.
 */
#include "libqorun/descriptor_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "host/host_error.h"

namespace qorun::library {

Expected<std::unique_ptr<DescriptorSource>> DescriptorSource::Adopt(host::UniqueFd& fd,
                                                                    std::string label) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return host::HostError(errno, label);
  if (S_ISDIR(status.st_mode)) return host::HostError(EISDIR, label);
  if (!S_ISREG(status.st_mode)) {
    return Error{ErrorCode::kNotRegularFile, label + ": not a regular file"};
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // The descriptor leaves `fd` here, after the checks, so their early returns leave it with the
  // caller.
  return std::unique_ptr<DescriptorSource>(
      new DescriptorSource(std::move(fd), size, std::move(label)));
}

Expected<std::size_t> DescriptorSource::ReadAt(std::uint64_t offset,
                                               std::span<std::byte> out) const {
  // No byte of an archive lies beyond what off_t reaches.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  while (true) {
    const ssize_t read = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
    if (read >= 0) return static_cast<std::size_t>(read);
    // EINTR means that a signal came before any byte was read, so the same read is made again.
    if (errno != EINTR) return host::HostError(errno, label_);
  }
}

}  // namespace qorun::library
