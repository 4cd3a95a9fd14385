/*
 * Answers the kernel's FUSE requests for one mounted archive. A handler finds the shared
 * MountedArchive through the request's userdata, resolves the inode through its directory and
 * sends one reply on the path it takes. File bytes come from FileData, and ReadAhead, once set, is
 * told of the reads whose range was found. The buffers for ranges and listings are thread_local,
 * so serving threads do not share them. StoreInKernelCache works outside the requests and pushes
 * file ranges into the kernel's page cache.
 */
#include "qomount/archive_operations.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <new>
#include <vector>

namespace qorun::qomount {

namespace {

// Nothing a mount shows ever changes, so the kernel may keep every answer,
// a name that finds nothing included.
constexpr double kForever = 365.0 * 24 * 60 * 60;

// Listing offsets: 1 behind ".", 2 behind "..", 3 + p behind file p.
constexpr off_t kFirstFileOffset = 2;

MountedArchive& Mounted(fuse_req_t request) {
  return *static_cast<MountedArchive*>(fuse_req_userdata(request));
}

// Each serving thread's buffer for the ranges that FileData cannot splice.
std::vector<std::byte>& Scratch() {
  // Keeps its capacity between requests. A range may point into it, so that range has to be sent
  // before this thread asks FileData for the next one.
  thread_local std::vector<std::byte> scratch;
  return scratch;
}

// The generation stays 0, which is enough because an inode number does not pass to another file
// during the mount.
fuse_entry_param EntryFor(const struct stat& attributes, fuse_ino_t inode) {
  fuse_entry_param entry{};
  entry.ino = inode;
  entry.attr = attributes;
  entry.attr_timeout = kForever;
  entry.entry_timeout = kForever;
  return entry;
}

void Init(void* userdata, fuse_conn_info* connection) {
  const auto& mounted = *static_cast<const MountedArchive*>(userdata);
  // Masked by capable, as libfuse aborts the handshake when want holds a flag that the kernel does
  // not offer.
  connection->want |=
      connection->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE | FUSE_CAP_READDIRPLUS);
  // Always list with attributes: `ls -l` then needs no request per file.
  // Nothing changes, so there is nothing to invalidate either.
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_AUTO_INVAL_DATA);
  // libfuse refuses the handshake unless this matches the mount option.
  connection->max_read = mounted.max_read;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const ArchiveDirectory& directory = Mounted(request).directory;
  // The root is the one directory, so a name under another parent finds nothing.
  const Entry* file = parent == ArchiveDirectory::kRootInode ? directory.Lookup(name) : nullptr;
  // Inode 0 answers "no such file" and lets the kernel remember that.
  fuse_entry_param entry =
      file == nullptr ? EntryFor({}, 0)
                      : EntryFor(directory.FileAttributes(*file), directory.InodeOf(*file));
  fuse_reply_entry(request, &entry);
}

void GetAttr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  const ArchiveDirectory& directory = Mounted(request).directory;
  if (inode == ArchiveDirectory::kRootInode) {
    const struct stat attributes = directory.DirectoryAttributes();
    fuse_reply_attr(request, &attributes, kForever);
  } else if (const Entry* file = directory.FileOf(inode)) {
    const struct stat attributes = directory.FileAttributes(*file);
    fuse_reply_attr(request, &attributes, kForever);
  } else {
    fuse_reply_err(request, ENOENT);
  }
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
  if (Mounted(request).directory.FileOf(inode) == nullptr) {
    fuse_reply_err(request, ENOENT);
  } else if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
    // O_TRUNC is tested apart from the access mode, since it can come together with O_RDONLY.
    fuse_reply_err(request, EROFS);
  } else {
    info->keep_cache = 1;  // what the cache holds stays right for good
    // Nothing is ever written, so close() needs no flush request.
    info->noflush = 1;
    fuse_reply_open(request, info);
  }
}

void Read(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset, fuse_file_info*) {
  MountedArchive& mounted = Mounted(request);
  const Entry* file = mounted.directory.FileOf(inode);
  if (file == nullptr || offset < 0) {
    // ENOENT wins where the inode is unknown and the offset is negative too.
    fuse_reply_err(request, file == nullptr ? ENOENT : EINVAL);
    return;
  }
  try {
    auto range = mounted.data.Range(*file, static_cast<std::uint64_t>(offset), size, Scratch());
    if (!range) {
      fuse_reply_err(request, EIO);
      return;
    }
    if (mounted.read_ahead != nullptr) {
      mounted.read_ahead->Noticed(inode, static_cast<std::uint64_t>(offset), size, file->length);
    }
    fuse_reply_data(request, &*range, FUSE_BUF_SPLICE_MOVE);
  } catch (const std::bad_alloc&) {
    // Caught here because an exception must not unwind through libfuse's C frames, and the request
    // still needs its one reply.
    fuse_reply_err(request, ENOMEM);
  }
}

void OpenDir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
  if (inode != ArchiveDirectory::kRootInode) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  info->cache_readdir = 1;  // a second listing comes from the kernel's cache
  info->keep_cache = 1;
  fuse_reply_open(request, info);
}

enum class Listing { kNames, kNamesAndAttributes };

// Serves both readdir forms. The offset says where to resume: with 3 files, 0 is ".", 1 is "..", 2
// to 4 are the files and 5 ends the list. If file 1, at offset 3, does not fit, the last entry
// sent carried next = 3, and the kernel's next request starts there.
void List(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset, Listing listing) {
  const ArchiveDirectory& directory = Mounted(request).directory;
  if (inode != ArchiveDirectory::kRootInode) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  try {
    thread_local std::vector<char> buffer;
    buffer.resize(size);
    std::size_t used = 0;
    // Adds one name unless the buffer is full; gives whether it was added.
    auto add = [&](const char* name, const struct stat& attributes, off_t next) {
      const std::size_t room = size - used;
      std::size_t needed = 0;
      if (listing == Listing::kNamesAndAttributes) {
        // "." and ".." are never looked up by this: inode 0.
        const bool dots = attributes.st_ino == ArchiveDirectory::kRootInode;
        const fuse_entry_param entry = EntryFor(attributes, dots ? 0 : attributes.st_ino);
        needed = fuse_add_direntry_plus(request, buffer.data() + used, room, name, &entry, next);
      } else {
        // The plain form takes just st_ino and the file type bits of st_mode from the attributes.
        needed = fuse_add_direntry(request, buffer.data() + used, room, name, &attributes, next);
      }
      // libfuse returns the size that the entry needs and writes nothing when it exceeds room, so
      // used still ends behind the last whole entry.
      if (needed > room) return false;
      used += needed;
      return true;
    };
    const struct stat self = directory.DirectoryAttributes();
    // A negative offset skips the loop and gives an empty reply.
    for (off_t at = offset; at >= 0; ++at) {
      bool added = false;
      if (at < kFirstFileOffset) {
        added = add(at == 0 ? "." : "..", self, at + 1);
      } else {
        const auto position = static_cast<std::size_t>(at - kFirstFileOffset);
        if (position >= directory.file_count()) break;
        const Entry& file = directory.FileAt(position);
        // The name is passed as a C string, so a zero byte must follow it.
        added = add(file.name.data(), directory.FileAttributes(file), at + 1);
      }
      if (!added) break;
    }
    // A reply of 0 bytes tells the kernel that the listing is at its end.
    fuse_reply_buf(request, buffer.data(), used);
  } catch (const std::bad_alloc&) {
    fuse_reply_err(request, ENOMEM);
  }
}

void ReadDir(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
             fuse_file_info*) {
  List(request, inode, size, offset, Listing::kNames);
}

void ReadDirPlus(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                 fuse_file_info*) {
  List(request, inode, size, offset, Listing::kNamesAndAttributes);
}

void StatFs(fuse_req_t request, fuse_ino_t) {
  const ArchiveDirectory& directory = Mounted(request).directory;
  struct statvfs status {};
  status.f_bsize = 4096;
  status.f_frsize = 4096;
  // Rounds up: 4097 bytes make 2 blocks. The free counts stay 0, so the file system shows as full.
  status.f_blocks = (directory.archive().file_size() + 4095) / 4096;
  // One more for the directory itself.
  status.f_files = directory.file_count() + 1;
  status.f_namemax = 255;
  fuse_reply_statfs(request, &status);
}

// Every operation that would change the directory or a file answers EROFS,
// whatever its arguments; the kernel's read-only mount refuses them first.
template <typename Operation>
struct Refusal;
// Matches the type of an operation's function pointer and takes the argument list from it, so
// Reply gets exactly the signature that the table's field wants. A field whose first parameter is
// not fuse_req_t does not compile, as the general template has no body.
template <typename... Arguments>
struct Refusal<void (*)(fuse_req_t, Arguments...)> {
  static void Reply(fuse_req_t request, Arguments...) { fuse_reply_err(request, EROFS); }
};
// Takes the field by reference so that its type is deduced and the assignment lands in the table.
template <typename Operation>
void Refuse(Operation& operation) {
  operation = &Refusal<Operation>::Reply;
}

// Fields left null get libfuse's own default handling.
fuse_lowlevel_ops MakeOperations() {
  fuse_lowlevel_ops operations{};
  operations.init = Init;
  operations.lookup = Lookup;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  operations.readdirplus = ReadDirPlus;
  operations.statfs = StatFs;
  Refuse(operations.setattr);
  Refuse(operations.mknod);
  Refuse(operations.mkdir);
  Refuse(operations.unlink);
  Refuse(operations.rmdir);
  Refuse(operations.symlink);
  Refuse(operations.rename);
  Refuse(operations.link);
  Refuse(operations.write);
  Refuse(operations.create);
  Refuse(operations.setxattr);
  Refuse(operations.removexattr);
  Refuse(operations.fallocate);
  Refuse(operations.copy_file_range);
  return operations;
}

}  // namespace

// The table is built on the first call, and the reference stays valid until the process exits.
const fuse_lowlevel_ops& ArchiveOperations() {
  static const fuse_lowlevel_ops operations = MakeOperations();
  return operations;
}

void StoreInKernelCache(fuse_session* session, const MountedArchive& mounted, std::uint64_t inode,
                        std::uint64_t offset, std::size_t size) {
  const Entry* file = mounted.directory.FileOf(inode);
  // No request waits for an answer here, so an unknown inode or a failed range just ends the call,
  // where Read would reply with an error.
  if (file == nullptr) return;
  try {
    auto range = mounted.data.Range(*file, offset, size, Scratch());
    if (!range) return;
    // The kernel drops a store for a file that it no longer knows.
    fuse_lowlevel_notify_store(session, inode, static_cast<off_t>(offset), &*range,
                               FUSE_BUF_SPLICE_MOVE);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace qorun::qomount
