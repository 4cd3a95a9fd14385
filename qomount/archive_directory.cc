/*
 * Maps between inode numbers and positions in the archive's entry list, and builds stat records
 * from a template filled once from the archive's own status.
 */
#include "qomount/archive_directory.h"

#include <utility>

namespace qorun::qomount {

namespace {

// Files follow the directory's own number.
constexpr std::uint64_t kFirstFileInode = ArchiveDirectory::kRootInode + 1;

}  // namespace

ArchiveDirectory::ArchiveDirectory(Archive archive, const struct stat& archive_status, mode_t umask)
    : archive_(std::move(archive)), umask_(umask & 0777) {
  base_.st_uid = archive_status.st_uid;
  base_.st_gid = archive_status.st_gid;
  base_.st_atim = archive_status.st_mtim;
  base_.st_mtim = archive_status.st_mtim;
  base_.st_ctim = archive_status.st_mtim;
}

// Inode 2 is entry 0; with 3 files, 2 to 4 are valid and 5 gives null. The lower bound is tested
// first, as the unsigned subtraction would wrap for 0 and 1.
const Entry* ArchiveDirectory::FileOf(std::uint64_t inode) const {
  if (inode < kFirstFileInode || inode - kFirstFileInode >= file_count()) return nullptr;
  return &archive_.entries()[inode - kFirstFileInode];
}

// The inverse of FileOf by pointer difference, so file must be a reference into entries(), not a
// copy.
std::uint64_t ArchiveDirectory::InodeOf(const Entry& file) const {
  return kFirstFileInode + static_cast<std::uint64_t>(&file - archive_.entries().data());
}

struct stat ArchiveDirectory::DirectoryAttributes() const {
  struct stat attributes = base_;
  attributes.st_ino = kRootInode;
  // A umask of 077 turns 0555 into 0500.
  attributes.st_mode = S_IFDIR | (0555 & ~umask_);
  attributes.st_nlink = 2;
  return attributes;
}

struct stat ArchiveDirectory::FileAttributes(const Entry& file) const {
  struct stat attributes = base_;
  attributes.st_ino = InodeOf(file);
  attributes.st_mode = S_IFREG | (0444 & ~umask_);
  attributes.st_nlink = 1;
  attributes.st_size = static_cast<off_t>(file.length);
  // As the extracted file: the zero fill is a hole.
  attributes.st_blocks = static_cast<blkcnt_t>((file.stored_length + 511) / 512);
  return attributes;
}

}  // namespace qorun::qomount
