#pragma once

#include <fuse_lowlevel.h>

#include "qomount/archive_directory.h"
#include "qomount/file_data.h"
#include "qomount/read_ahead.h"

namespace qorun::qomount {

// Everything that the requests of one mount are served from; the userdata
// of its FUSE session.
struct MountedArchive {
  explicit MountedArchive(ArchiveDirectory directory_in)
      : directory(std::move(directory_in)), data(directory.archive()) {}

  ArchiveDirectory directory;
  FileData data;
  unsigned max_read = 0;  // the largest read the kernel may ask for
  // Set once the mount runs; reads before that only go without.
  ReadAhead* read_ahead = nullptr;
};

// The low-level FUSE operations that serve a MountedArchive: lookup in any
// letter case, attributes, a listing with attributes (readdirplus), reads
// from the archive's descriptor, and EROFS for everything that would write.
const fuse_lowlevel_ops& ArchiveOperations();

// Stores [offset, offset + size) of the file `inode` into the kernel's page
// cache, from the calling thread; errors are of no consequence and dropped.
void StoreInKernelCache(fuse_session* session, const MountedArchive& mounted, std::uint64_t inode,
                        std::uint64_t offset, std::size_t size);

}  // namespace qorun::qomount
