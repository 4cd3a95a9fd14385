// The C API over the C++ one. No exception crosses into C: every entry point
// that can fail turns a failure, out-of-memory included, into a status.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "qorun/archive.h"
#include "qorun/archive.hpp"

// Wraps a C++ qorun::Archive for C callers, who see its entries as plain structs. Both openers
// pass their result to Adopt, which builds C views of the two entry lists and stores them beside
// the Archive whose strings they point into. The count and entry calls then read the views, while
// finding, reading and the other questions go to the Archive, with its results turned back into
// views, statuses or plain numbers. Views and message pointers last until qorun_archive_close.
struct qorun_archive {
  explicit qorun_archive(qorun::Archive opened) : archive(std::move(opened)) {}

  qorun::Archive archive;
  // The C views of the C++ entries, whose strings they point into.
  std::vector<qorun_entry> entries;
  std::vector<qorun_entry> directory;
};

namespace {

// Translates by name, so it does not depend on the two enums having equal values. A code that no
// case lists becomes QORUN_IO_ERROR, so a failure cannot come out as QORUN_OK.
qorun_status StatusOf(qorun::ErrorCode code) {
  using enum qorun::ErrorCode;
  switch (code) {
    case kNotFound:
      return QORUN_NOT_FOUND;
    case kAccessDenied:
      return QORUN_ACCESS_DENIED;
    case kIsADirectory:
      return QORUN_IS_A_DIRECTORY;
    case kNotRegularFile:
      return QORUN_NOT_REGULAR_FILE;
    case kIoError:
      return QORUN_IO_ERROR;
    case kNoSuchEntry:
      return QORUN_NO_SUCH_ENTRY;
    case kInvalidArgument:
      return QORUN_INVALID_ARGUMENT;
    case kOutOfMemory:
      return QORUN_OUT_OF_MEMORY;
  }
  return QORUN_IO_ERROR;
}

qorun_status Fail(qorun_error* error, qorun_status status, std::string_view message) {
  if (error != nullptr) {
    error->status = status;
    // Leaves room for the NUL written below; a longer message is cut to fit the array.
    const std::size_t length = std::min(message.size(), sizeof error->message - 1);
    std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
  }
  return status;
}

qorun_status Fail(qorun_error* error, const qorun::Error& failure) {
  return Fail(error, StatusOf(failure.code), failure.message);
}

qorun_status Succeed(qorun_error* error) {
  if (error != nullptr) {
    error->status = QORUN_OK;
    error->message[0] = '\0';
  }
  return QORUN_OK;
}

// Keeps the order one to one, so that view i describes entry i; qorun_archive_find depends on it.
// The names are not copied: each view holds c_str() pointers, which go bad if the Entry behind it
// is moved, changed or destroyed.
std::vector<qorun_entry> Views(std::span<const qorun::Entry> entries) {
  std::vector<qorun_entry> views;
  views.reserve(entries.size());
  for (const qorun::Entry& entry : entries) {
    views.push_back({entry.index, entry.stored_name.c_str(), entry.name.c_str(), entry.offset,
                     entry.size, entry.length, entry.stored_length});
  }
  return views;
}

qorun_status Adopt(qorun::Expected<qorun::Archive> opened, qorun_archive** archive,
                   qorun_error* error) {
  if (!opened) return Fail(error, opened.error());
  try {
    // The views are made while the Archive is still in `opened`, so moving it below must leave its
    // Entry objects at their addresses, as moving a std::vector does.
    std::vector<qorun_entry> entries = Views(opened->entries());
    std::vector<qorun_entry> directory = Views(opened->directory());
    // Last step that can run out of memory. With the views built beforehand, only vector moves
    // follow, which do not throw, so the new object cannot be lost between here and the handover
    // to `*archive`.
    auto* adopted = new qorun_archive(std::move(*opened));
    adopted->entries = std::move(entries);
    adopted->directory = std::move(directory);
    *archive = adopted;
    return Succeed(error);
  } catch (const std::bad_alloc&) {
    return Fail(error, QORUN_OUT_OF_MEMORY, "out of memory");
  }
}

}  // namespace

extern "C" {

// `*archive` is nulled once both pointers have passed the check, and Adopt sets it only on
// success. This try block covers Open; Adopt catches its own lack of memory.
qorun_status qorun_archive_open(const char* path, qorun_archive** archive, qorun_error* error) {
  if (path == nullptr || archive == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open: null pointer");
  }
  *archive = nullptr;
  try {
    return Adopt(qorun::Archive::Open(path), archive, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, QORUN_OUT_OF_MEMORY, "out of memory");
  }
}

qorun_status qorun_archive_open_descriptor(int fd, qorun_archive** archive, qorun_error* error) {
  if (archive == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open_descriptor: null pointer");
  }
  *archive = nullptr;
  try {
    // The number goes on as it is, a negative one included; the Error that comes back is what the
    // caller is told.
    return Adopt(qorun::Archive::FromDescriptor(fd), archive, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, QORUN_OUT_OF_MEMORY, "out of memory");
  }
}

// Ends the views together with the strings they point into. A null archive is allowed.
void qorun_archive_close(qorun_archive* archive) { delete archive; }

size_t qorun_archive_entry_count(const qorun_archive* archive) {
  return archive != nullptr ? archive->entries.size() : 0;
}

const qorun_entry* qorun_archive_entry(const qorun_archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->entries.size()) return nullptr;
  return &archive->entries[index];
}

size_t qorun_archive_directory_count(const qorun_archive* archive) {
  return archive != nullptr ? archive->directory.size() : 0;
}

// An entry's `index` counts in this list, not in the one behind qorun_archive_entry.
const qorun_entry* qorun_archive_directory_entry(const qorun_archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->directory.size()) return nullptr;
  return &archive->directory[index];
}

const qorun_entry* qorun_archive_find(const qorun_archive* archive, const char* name) {
  if (archive == nullptr || name == nullptr) return nullptr;
  const qorun::Entry* found = archive->archive.Find(name);
  if (found == nullptr) return nullptr;
  // Turns the C++ entry into its C view by position. If `found` is the third element, the
  // difference of the pointers is 2 and the view is entries[2]. This needs Find to point into the
  // very array that entries() spans.
  return &archive->entries[static_cast<std::size_t>(found - archive->archive.entries().data())];
}

// A null archive and one without a stop both give 0 and leave the outputs alone. The message stays
// the archive's.
int qorun_archive_stop(const qorun_archive* archive, size_t* index, const char** message) {
  const qorun::Stop* stop = archive != nullptr ? archive->archive.stop() : nullptr;
  if (stop == nullptr) return 0;
  if (index != nullptr) *index = stop->index;
  if (message != nullptr) *message = stop->message.c_str();
  return 1;
}

qorun_status qorun_archive_read(const qorun_archive* archive, const qorun_entry* entry,
                                uint64_t offset, void* buffer, size_t size, size_t* read,
                                qorun_error* error) {
  // Cleared first, so that each failure below leaves a count of 0.
  if (read != nullptr) *read = 0;
  if (archive == nullptr || entry == nullptr || read == nullptr ||
      (buffer == nullptr && size > 0)) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_read: null pointer");
  }
  const auto directory = archive->archive.directory();
  // The caller's struct serves only for its index. The read uses the Archive's own Entry at that
  // place, so changed offsets or lengths in a copy have no effect.
  if (entry->index >= directory.size()) {
    return Fail(error, QORUN_NO_SUCH_ENTRY, "qorun_archive_read: no entry of that index");
  }
  try {
    auto result = archive->archive.Read(directory[entry->index], offset,
                                        {static_cast<std::byte*>(buffer), size});
    if (!result) return Fail(error, result.error());
    *read = *result;
    return Succeed(error);
  } catch (const std::bad_alloc&) {
    return Fail(error, QORUN_OUT_OF_MEMORY, "out of memory");
  }
}

uint64_t qorun_archive_file_size(const qorun_archive* archive) {
  return archive != nullptr ? archive->archive.file_size() : 0;
}

int qorun_archive_is_whole(const qorun_archive* archive) {
  // The conditional binds last, so a null archive gives 0 without whole() being called.
  return archive != nullptr && archive->archive.whole() ? 1 : 0;
}

int qorun_archive_descriptor(const qorun_archive* archive) {
  return archive != nullptr ? archive->archive.descriptor() : -1;
}

// Gives literals that need no freeing, and "unknown status" for a value that no case lists.
const char* qorun_status_text(qorun_status status) {
  switch (status) {
    case QORUN_OK:
      return "success";
    case QORUN_NOT_FOUND:
      return "not found";
    case QORUN_ACCESS_DENIED:
      return "access denied";
    case QORUN_IS_A_DIRECTORY:
      return "is a directory";
    case QORUN_NOT_REGULAR_FILE:
      return "not a regular file";
    case QORUN_IO_ERROR:
      return "input/output error";
    case QORUN_NO_SUCH_ENTRY:
      return "no such entry";
    case QORUN_INVALID_ARGUMENT:
      return "invalid argument";
    case QORUN_OUT_OF_MEMORY:
      return "out of memory";
  }
  return "unknown status";
}

}  // extern "C"
