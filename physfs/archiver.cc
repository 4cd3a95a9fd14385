// The PhysicsFS archiver: the nine callbacks of a version 0 PHYSFS_Archiver
// over a libqorun Archive. The archive is one flat directory, read-only.
#include <physfs.h>

#include <memory>
#include <new>

#include "physfs/claim.h"
#include "physfs/entry_io.h"
#include "physfs/io_source.h"
#include "qorun/archive.hpp"
#include "qorun/physfs.h"

namespace qorun::physfs {
namespace {

// What PhysicsFS holds as the opaque pointer and hands back to the callbacks. The archive reads
// through `io`, so `io` must outlive it; destroying this struct does not destroy `io`, which is
// CloseArchive's task.
struct MountedArchive {
  PHYSFS_Io* io;  // the archive's, owned from the claim on
  Archive archive;
};

MountedArchive& MountedOf(void* opaque) { return *static_cast<MountedArchive*>(opaque); }

bool IsRoot(const char* path) { return path[0] == '\0'; }

// An archive has no folders: every other path names an entry or nothing.
const Entry* EntryAt(void* opaque, const char* path) {
  // Sets the error code for the callers, OpenRead and Stat, so that they need only return their
  // own failure value.
  const Entry* entry = MountedOf(opaque).archive.Find(path);
  if (entry == nullptr) PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
  return entry;
}

// The io stays with PhysicsFS until this succeeds, so no failing path here destroys it. On success
// it belongs to the mounted archive, until CloseArchive.
void* OpenArchive(PHYSFS_Io* io, const char*, int for_write, int* claimed) {
  if (for_write != 0) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
  }
  const PHYSFS_sint64 length = io->length(io);
  if (length < 0) return nullptr;
  try {
    auto owned_source = std::make_unique<IoSource>(io, static_cast<std::uint64_t>(length));
    const IoSource& source = *owned_source;
    auto archive = Archive::FromSource(std::move(owned_source));
    if (!archive) {
      PHYSFS_setErrorCode(archive.error().code == ErrorCode::kOutOfMemory ? PHYSFS_ERR_OUT_OF_MEMORY
                                                                          : source.last_error());
      return nullptr;
    }
    // A file that opens as an archive can still be turned down. `claimed` stays untouched then, so
    // PhysicsFS goes on to its other archivers.
    if (!PlainlyAResourceFile(*archive)) {
      PHYSFS_setErrorCode(PHYSFS_ERR_UNSUPPORTED);
      return nullptr;
    }
    *claimed = 1;
    // The claim is set before this allocation: if it fails, PhysicsFS reports the lack of memory
    // instead of trying other archivers on the file.
    return new MountedArchive{io, std::move(*archive)};
  } catch (const std::bad_alloc&) {
    PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
}

PHYSFS_EnumerateCallbackResult Enumerate(void* opaque, const char* directory,
                                         PHYSFS_EnumerateCallback callback, const char* origin,
                                         void* data) {
  if (!IsRoot(directory)) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return PHYSFS_ENUM_ERROR;
  }
  for (const Entry& entry : MountedOf(opaque).archive.entries()) {
    const PHYSFS_EnumerateCallbackResult result = callback(data, origin, entry.name.data());
    // PHYSFS_ENUM_STOP ends the loop too, but as the callback's normal way to finish early, so it
    // sets no error code.
    if (result == PHYSFS_ENUM_ERROR) PHYSFS_setErrorCode(PHYSFS_ERR_APP_CALLBACK);
    if (result != PHYSFS_ENUM_OK) return result;
  }
  return PHYSFS_ENUM_OK;
}

PHYSFS_Io* OpenRead(void* opaque, const char* path) {
  if (IsRoot(path)) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
    return nullptr;
  }
  const Entry* entry = EntryAt(opaque, path);
  if (entry == nullptr) return nullptr;
  PHYSFS_Io* io = MountedOf(opaque).io;
  // Each opened file gets an io of its own, because an io has one read position: reads of two
  // files through a shared one would move it under each other.
  PHYSFS_Io* duplicate = io->duplicate(io);
  if (duplicate == nullptr) return nullptr;
  const qorun_archive* archive = MountedOf(opaque).archive.handle();
  // The index leads from the C++ Entry to the C API's record of it, which is the form that
  // NewEntryIo takes.
  return NewEntryIo(duplicate, archive, *qorun_archive_directory_entry(archive, entry->index));
}

PHYSFS_Io* RefuseOpen(void*, const char*) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return nullptr;
}

// Serves both remove and mkdir; 0 is how these callbacks report failure.
int RefuseChange(void*, const char*) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return 0;
}

// Starts with the root's answer. An entry replaces just the size and the type, so its times stay
// -1, which PhysicsFS reads as unknown. For a name that is not found these values remain, and the
// 0 returned tells the caller not to use them.
int Stat(void* opaque, const char* path, PHYSFS_Stat* stat) {
  *stat = PHYSFS_Stat{.filesize = 0,
                      .modtime = -1,
                      .createtime = -1,
                      .accesstime = -1,
                      .filetype = PHYSFS_FILETYPE_DIRECTORY,
                      .readonly = 1};
  if (IsRoot(path)) return 1;
  const Entry* entry = EntryAt(opaque, path);
  if (entry == nullptr) return 0;
  stat->filesize = static_cast<PHYSFS_sint64>(entry->length);
  stat->filetype = PHYSFS_FILETYPE_REGULAR;
  return 1;
}

void CloseArchive(void* opaque) {
  MountedArchive* mounted = &MountedOf(opaque);
  // Taken out first, because `mounted` can no longer be read once it is deleted.
  PHYSFS_Io* io = mounted->io;
  delete mounted;  // the Archive's source reads through `io`: it goes first
  io->destroy(io);
}

// PhysicsFS tries the archiver whose extension matches first, but then offers the file to the
// others, so OpenArchive also sees files that are not archives and must judge by content.
const PHYSFS_Archiver kArchiver = {
    .version = 0,
    .info = {.extension = "RES",
             .description = "Vellmoor Games resource file",
             .author = "The qorun developers",
             .url = "",
             .supportsSymlinks = 0},
    .openArchive = OpenArchive,
    .enumerate = Enumerate,
    .openRead = OpenRead,
    .openWrite = RefuseOpen,
    .openAppend = RefuseOpen,
    .remove = RefuseChange,
    .mkdir = RefuseChange,
    .stat = Stat,
    .closeArchive = CloseArchive,
};

}  // namespace
}  // namespace qorun::physfs

extern "C" int qorun_physfs_register(void) {
  // PhysicsFS registers into state that PHYSFS_init makes, and before it
  // cannot even hold an error code: PHYSFS_setErrorCode would crash there.
  if (PHYSFS_isInit() == 0) return 0;
  // Gives nonzero on success. A second registration of the same extension fails with 0, so calling
  // this twice in one PhysicsFS session does no more than the first call did.
  return PHYSFS_registerArchiver(&qorun::physfs::kArchiver);
}
