#pragma once

#include <physfs.h>

#include "qorun/archive.h"

namespace qorun::physfs {

// A PHYSFS_Io that reads one entry of `archive` as qorun writes it, through
// the library (qorun_archive_read_through): its stored bytes through
// `archive_io`, which it owns from now on (a duplicate of the archive's Io),
// and zeros behind the end of the file. Read-only. Null, with `archive_io`
// destroyed and the PhysicsFS error set, when memory runs out.
PHYSFS_Io* NewEntryIo(PHYSFS_Io* archive_io, const qorun_archive* archive,
                      const qorun_entry& entry);

}  // namespace qorun::physfs
