/*
 * Packs chosen archive entries into a zip in a scratch folder and hands back the open file.
 * AddEntries only registers one callback source per entry; zip_close then pulls the bytes through
 * ReadEntry. The archive and the entries must therefore outlive that close. On a failure the zip
 * is discarded and the error text is copied out first.
 */
#include "qoview/zip_download.h"

#include <zip.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "host/scratch_directory.h"

namespace qorun::qoview {
namespace {

// One entry as a libzip source, read from the archive as libzip asks.
struct EntrySource {
  const Archive* archive;
  const Entry* entry;
  // Offset of the next byte to read within the entry.
  std::uint64_t at = 0;
  zip_error_t error{};
};

// Serves libzip's commands for one entry. A failure returns -1 and leaves its cause in `error`,
// which libzip fetches with ZIP_SOURCE_ERROR.
zip_int64_t ReadEntry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<EntrySource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each open starts again from the first byte.
      source->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto read = source->archive->Read(*source->entry, source->at,
                                        std::span(static_cast<std::byte*>(data), length));
      if (!read) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      // Advances by what was really read, which may be less than `length`; a return of 0 tells
      // libzip that the data has ended.
      source->at += *read;
      return static_cast<zip_int64_t>(*read);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source->entry->length;
      // libzip heeds only the fields flagged in `valid`.
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(*stat);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      // Matches the `new` in AddEntries; the state must not be used after this command.
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list ends at -1. Seeking is not offered, so libzip reads each entry from front to
      // back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

Error ZipError(const std::string& what, zip_error_t* error) {
  return Error{ErrorCode::kIoError, what + ": " + zip_error_strerror(error)};
}

// Adds the entries to `zip`; libzip reads them when the zip is closed.
Expected<bool> AddEntries(zip_t* zip, const Archive& archive,
                          std::span<const Entry* const> entries) {
  for (const Entry* entry : entries) {
    zip_error_t error;
    zip_error_init(&error);
    auto* state = new EntrySource{&archive, entry};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function_create(ReadEntry, state, &error);
    // No source took over the state, so it is released here by hand.
    if (source == nullptr) {
      zip_error_fini(&state->error);
      delete state;
      return ZipError("zip", &error);
    }
    const zip_int64_t index =
        zip_file_add(zip, std::string(entry->name).c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A failed add leaves the source with the caller; freeing it sends ZIP_SOURCE_FREE, which
      // deletes the state. After a successful add the zip owns the source.
      zip_source_free(source);
      return ZipError("zip", zip_get_error(zip));
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  return true;
}

}  // namespace

Expected<std::unique_ptr<host::PosixInputFile>> MakeZip(const Archive& archive,
                                                        std::span<const Entry* const> entries) {
  // libzip writes the zip by name; the download reads it by descriptor once
  // the folder has gone.
  auto folder = host::ScratchDirectory::Create("qoview");
  if (!folder) return folder.error();
  constexpr std::string_view kName = "download.zip";
  const std::string path = folder->PathOf(kName);
  // An empty zip is no file to libzip; the download is then the 22 bytes of
  // an end record alone.
  if (entries.empty()) {
    if (auto put = folder->Put(kName, std::string("PK\x05\x06", 4) + std::string(18, '\0')); !put) {
      return put.error();
    }
    return folder->Open(kName);
  }
  int error_code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error_code);
  if (zip == nullptr) {
    zip_error_t error;
    // There is no zip to ask for its error, so one is built from the code.
    zip_error_init_with_code(&error, error_code);
    Error failure = ZipError(path, &error);
    zip_error_fini(&error);
    return failure;
  }
  if (auto added = AddEntries(zip, archive, entries); !added) {
    zip_discard(zip);
    return added.error();
  }
  // The entries are read and the file written here, so read errors surface here too. A failed
  // close leaves the zip open, and it must still be discarded after its error is read.
  if (zip_close(zip) != 0) {
    Error failure = ZipError(path, zip_get_error(zip));
    zip_discard(zip);
    return failure;
  }
  return folder->Open(kName);
}

}  // namespace qorun::qoview
