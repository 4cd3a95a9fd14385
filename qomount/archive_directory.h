#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qorun/archive.hpp"

namespace qorun::qomount {

// The one flat directory that a mounted archive shows: the files that qorun
// would write, numbered for the kernel, with the attributes they show. It
// never changes while mounted, so the kernel may cache every answer for good.
class ArchiveDirectory {
 public:
  static constexpr std::uint64_t kRootInode = 1;

  // `archive_status` is the archive's fstat at mount time: its times and
  // owner are those of every file and of the directory. `umask` takes its
  // bits from their modes.
  ArchiveDirectory(Archive archive, const struct stat& archive_status, mode_t umask = 0);

  const Archive& archive() const { return archive_; }
  std::size_t file_count() const { return archive_.entries().size(); }

  // The file numbered `inode`, or null for the directory or a number that
  // names nothing.
  const Entry* FileOf(std::uint64_t inode) const;
  std::uint64_t InodeOf(const Entry& file) const;
  // The file at `position` of the listing, which is in entries() order.
  const Entry& FileAt(std::size_t position) const { return archive_.entries()[position]; }

  // The file that `name` names in any letter case or spelling that folds to
  // it, or null.
  const Entry* Lookup(std::string_view name) const { return archive_.Find(name); }

  // The attributes of the directory (kRootInode) or of a file: mode 0555 or
  // 0444 less the umask, the exact length, the archive's modification time.
  struct stat DirectoryAttributes() const;
  struct stat FileAttributes(const Entry& file) const;

 private:
  Archive archive_;
  struct stat base_ {};
  mode_t umask_ = 0;
};

}  // namespace qorun::qomount
