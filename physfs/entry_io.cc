#include "physfs/entry_io.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qorun::physfs {
namespace {

struct EntryReader {
  PHYSFS_Io* archive_io;
  const Entry* entry;
  std::uint64_t position = 0;  // in the entry
  // Where archive_io stands in the archive: seeks happen only when a read
  // does not go on from there.
  std::uint64_t archive_position = UINT64_MAX;
};

EntryReader& ReaderOf(PHYSFS_Io* io) { return *static_cast<EntryReader*>(io->opaque); }

PHYSFS_sint64 Read(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
  EntryReader& reader = ReaderOf(io);
  const Entry& entry = *reader.entry;
  if (reader.position >= entry.length) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(length, entry.length - reader.position);
  std::uint64_t filled = 0;
  if (reader.position < entry.stored_length) {
    const std::uint64_t stored = std::min(count, entry.stored_length - reader.position);
    const std::uint64_t at = static_cast<std::uint64_t>(entry.offset) + reader.position;
    if (reader.archive_position != at) {
      reader.archive_position = UINT64_MAX;
      if (reader.archive_io->seek(reader.archive_io, at) == 0) return -1;
      reader.archive_position = at;
    }
    const PHYSFS_sint64 read = reader.archive_io->read(reader.archive_io, buffer, stored);
    if (read < 0) {
      reader.archive_position = UINT64_MAX;
      return -1;
    }
    filled = static_cast<std::uint64_t>(read);
    reader.archive_position += filled;
    // Short only when the file shrank since it was mounted: the rest is zeros.
  }
  std::memset(static_cast<char*>(buffer) + filled, 0, count - filled);
  reader.position += count;
  return static_cast<PHYSFS_sint64>(count);
}

PHYSFS_sint64 Write(PHYSFS_Io*, const void*, PHYSFS_uint64) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return -1;
}

int Seek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
  EntryReader& reader = ReaderOf(io);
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

PHYSFS_Io* Duplicate(PHYSFS_Io* io) {
  EntryReader& reader = ReaderOf(io);
  PHYSFS_Io* archive_io = reader.archive_io->duplicate(reader.archive_io);
  if (archive_io == nullptr) return nullptr;
  return NewEntryIo(archive_io, *reader.entry);
}

int Flush(PHYSFS_Io*) { return 1; }

void Destroy(PHYSFS_Io* io) {
  EntryReader* reader = &ReaderOf(io);
  reader->archive_io->destroy(reader->archive_io);
  delete reader;
  delete io;
}

}  // namespace

PHYSFS_Io* NewEntryIo(PHYSFS_Io* archive_io, const Entry& entry) {
  auto* reader = new (std::nothrow) EntryReader{archive_io, &entry};
  auto* io = reader != nullptr ? new (std::nothrow)
                                     PHYSFS_Io{0,    reader, Read,      Write, Seek,
                                               Tell, Length, Duplicate, Flush, Destroy}
                               : nullptr;
  if (io == nullptr) {
    delete reader;
    archive_io->destroy(archive_io);
    PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
  }
  return io;
}

}  // namespace qorun::physfs
