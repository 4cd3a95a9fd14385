/*
 * Presents one archive entry as a PhysicsFS stream. NewEntryIo pairs an EntryReader with a table
 * of callbacks; Read asks the library for bytes at the entry's position, and the library calls
 * back into ReadArchive to fetch stored bytes from archive_io. The EntryReader carries both
 * positions and the last PhysicsFS error between these calls, so one stream must not be read from
 * two threads at once.
 */
#include "physfs/entry_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

namespace qorun::physfs {
namespace {

struct EntryReader {
  PHYSFS_Io* archive_io;
  const qorun_archive* archive;
  const qorun_entry* entry;
  // Seek moves this without touching archive_io; the next read finds its own place.
  std::uint64_t position = 0;  // in the entry
  // Where archive_io stands in the archive: seeks happen only when a read
  // does not go on from there.
  std::uint64_t archive_position = UINT64_MAX;
  PHYSFS_ErrorCode failure = PHYSFS_ERR_OK;  // of the last failed read of archive_io
};

EntryReader& ReaderOf(PHYSFS_Io* io) { return *static_cast<EntryReader*>(io->opaque); }

// The library's read function over the reader's own Io. Taking PhysicsFS's
// error clears it: it is kept for Read to set again.
qorun_status ReadArchive(void* user, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* read, qorun_error* error) {
  EntryReader& reader = *static_cast<EntryReader*>(user);
  PHYSFS_Io* io = reader.archive_io;
  // Stays negative when the seek fails, so that a failed seek and a failed read share one branch.
  PHYSFS_sint64 got = -1;
  if (reader.archive_position == offset || io->seek(io, offset) != 0) {
    got = io->read(io, buffer, size);
  }
  if (got < 0) {
    // After a failure the place of archive_io is unknown; this value makes the next read seek
    // first.
    reader.archive_position = UINT64_MAX;
    reader.failure = PHYSFS_getLastErrorCode();
    if (reader.failure == PHYSFS_ERR_OK) reader.failure = PHYSFS_ERR_IO;
    std::snprintf(error->message, sizeof error->message, "%s",
                  PHYSFS_getErrorByCode(reader.failure));
    return QORUN_IO_ERROR;
  }
  *read = static_cast<std::size_t>(got);
  // A short read counts what arrived: 30 bytes got at offset 100 leave 130, so a read at 130 needs
  // no seek.
  reader.archive_position = offset + *read;
  return QORUN_OK;
}

PHYSFS_sint64 Read(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
  EntryReader& reader = ReaderOf(io);
  // Matters where size_t is narrower than 64 bits: the request is cut short instead of wrapping.
  const auto size = static_cast<std::size_t>(std::min<PHYSFS_uint64>(length, SIZE_MAX));
  std::size_t read = 0;
  if (qorun_archive_read_through(reader.archive, reader.entry, reader.position, buffer, size, &read,
                                 ReadArchive, &reader, nullptr) != QORUN_OK) {
    PHYSFS_setErrorCode(reader.failure != PHYSFS_ERR_OK ? reader.failure : PHYSFS_ERR_IO);
    return -1;
  }
  reader.position += read;
  return static_cast<PHYSFS_sint64>(read);
}

PHYSFS_sint64 Write(PHYSFS_Io*, const void*, PHYSFS_uint64) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return -1;
}

int Seek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
  EntryReader& reader = ReaderOf(io);
  // The end itself is a valid position: in an entry of 10 bytes, 10 is accepted and 11 refused.
  if (offset > reader.entry->length) {
    PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
    return 0;
  }
  reader.position = offset;
  return 1;
}

PHYSFS_sint64 Tell(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(ReaderOf(io).position); }

PHYSFS_sint64 Length(PHYSFS_Io* io) {
  return static_cast<PHYSFS_sint64>(ReaderOf(io).entry->length);
}

// The copy gets its own duplicate of archive_io, so neither stream moves the other, and it starts
// at position 0. The archive and the entry are shared by pointer.
PHYSFS_Io* Duplicate(PHYSFS_Io* io) {
  EntryReader& reader = ReaderOf(io);
  PHYSFS_Io* archive_io = reader.archive_io->duplicate(reader.archive_io);
  if (archive_io == nullptr) return nullptr;
  return NewEntryIo(archive_io, reader.archive, *reader.entry);
}

int Flush(PHYSFS_Io*) { return 1; }

void Destroy(PHYSFS_Io* io) {
  EntryReader* reader = &ReaderOf(io);
  reader->archive_io->destroy(reader->archive_io);
  delete reader;
  delete io;
}

}  // namespace

PHYSFS_Io* NewEntryIo(PHYSFS_Io* archive_io, const qorun_archive* archive,
                      const qorun_entry& entry) {
  // Keeps the address of the entry, not a copy, so the entry and the archive must outlive the
  // stream.
  auto* reader = new (std::nothrow) EntryReader{archive_io, archive, &entry};
  auto* io = reader != nullptr ? new (std::nothrow)
                                     PHYSFS_Io{0,    reader, Read,      Write, Seek,
                                               Tell, Length, Duplicate, Flush, Destroy}
                               : nullptr;
  // Covers either allocation failing, since deleting a null reader does nothing.
  if (io == nullptr) {
    delete reader;
    archive_io->destroy(archive_io);
    PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
  }
  return io;
}

}  // namespace qorun::physfs
