// The C API, the library's whole binary interface. No exception crosses into
// C: every entry point that can fail turns a failure, out-of-memory included,
// into a status.
#include "qorun/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/resource_file.h"
#include "host/host_error.h"
#include "host/unique_fd.h"
#include "libqorun/directory.h"
#include "libqorun/extraction.h"
#include "libqorun/source.h"
#include "qorun/error.hpp"

#ifndef QORUN_LIBRARY_VERSION
#error "the build gives the project's version"
#endif

// Opens a resource file from a path, a descriptor, memory or the caller's callbacks, then
// describes its directory, reads its entries and extracts them. Each way of opening makes a Source
// and hands it to Assemble, which reads the directory through it and joins the two in one
// qorun_archive. Later calls take that archive as const, and the entries they give point into its
// lists, so they end with qorun_archive_close. Reading and extraction both map the caller's entry
// to the archive's own by its index first. Statuses leave through Fail or Succeed, which also fill
// the caller's qorun_error where there is one.
struct qorun_archive {
  std::unique_ptr<qorun::library::Source> source;
  // Holds two lists that must not be mixed up: `entries`, which qorun_archive_entry walks, and
  // `directory`, in which an entry's `index` counts.
  qorun::library::Directory directory;
};

namespace {

using qorun::Error;
using qorun::ErrorCode;
using qorun::Expected;
using qorun::library::Source;

// The message is cut to what the fixed array holds, with one byte kept back for the terminating
// NUL, since a string_view brings none of its own. The status comes back even where `error` is
// null, so callers can return the call directly.
qorun_status Fail(qorun_error* error, qorun_status status, std::string_view message) {
  if (error != nullptr) {
    error->status = status;
    const std::size_t length = std::min(message.size(), sizeof error->message - 1);
    std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
  }
  return status;
}

qorun_status Fail(qorun_error* error, const Error& failure) {
  return Fail(error, qorun::StatusOf(failure.code), failure.message);
}

qorun_status OutOfMemory(qorun_error* error) {
  return Fail(error, QORUN_OUT_OF_MEMORY, "out of memory");
}

// Clears a qorun_error that an earlier failed call may have filled, so that one object can serve
// for several calls.
qorun_status Succeed(qorun_error* error) {
  if (error != nullptr) {
    error->status = QORUN_OK;
    error->message[0] = '\0';
  }
  return QORUN_OK;
}

// Reads the directory of `source` into a new archive, which takes `source`
// over only on success.
qorun_status Assemble(std::unique_ptr<Source>& source, qorun_archive** archive,
                      qorun_error* error) {
  try {
    // Nothing is taken from the caller until this has succeeded: an early return leaves `source`
    // full. The descriptor and callback openers rely on that, because they still reach into the
    // source through a raw pointer after a failure.
    auto directory = qorun::library::ReadDirectory(*source);
    if (!directory) return Fail(error, directory.error());
    *archive = new qorun_archive{std::move(source), std::move(*directory)};
    return Succeed(error);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

std::string DescriptorLabel(int fd) { return "descriptor " + std::to_string(fd); }

// The bytes of `own` from `offset` on into `out`, stored bytes through
// `source` and zeros behind the end of the file: how qorun writes an entry.
Expected<std::size_t> ReadEntry(const Source& source, const qorun_entry& own, std::uint64_t offset,
                                std::span<std::byte> out) {
  // An offset at or behind the end is no error but a read of 0 bytes, as at the end of a file. The
  // check also keeps the subtraction below from wrapping round.
  if (offset >= own.length) return std::size_t{0};
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), own.length - offset));
  // Leaves before the memset, as an empty buffer may have a null pointer.
  if (count == 0) return std::size_t{0};
  std::size_t filled = 0;
  // The part that the file really holds. With length 100, stored_length 60, offset 50 and room for
  // 30 bytes, count is min(30, 50) = 30 and stored is min(30, 10) = 10: ten bytes are read and
  // twenty zeros follow.
  if (offset < own.stored_length) {
    const auto stored =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, own.stored_length - offset));
    // Widened before the addition, so that the sum is made in 64 bits.
    const std::uint64_t at = static_cast<std::uint64_t>(own.offset) + offset;
    // ReadAt may give fewer bytes than asked for, so each round asks for the rest, at a position
    // and into a part of `out` that both move on by `filled`.
    while (filled < stored) {
      auto read = source.ReadAt(at + filled, out.subspan(filled, stored - filled));
      if (!read) return read.error();
      if (*read == 0) break;  // the file has shrunk: the rest reads as zeros
      filled += *read;
    }
  }
  // Covers both the tail that was never stored and whatever a shrunken file failed to give. Bytes
  // of `out` behind `count` are left as they were.
  std::memset(out.data() + filled, 0, count - filled);
  return count;
}

// The archive's own entry for the caller's, by its index.
const qorun_entry* OwnEntry(const qorun_archive* archive, const qorun_entry* entry) {
  const auto& directory = archive->directory.directory;
  // Only the index of the caller's entry is used. Its offset and lengths are not looked at, so a
  // copy of an entry works as well as the archive's own, and the values that steer a read come
  // from the directory as it was opened.
  return entry->index < directory.size() ? &directory[entry->index] : nullptr;
}

// Extracts into the directory at `directory`, named `label` in errors about
// it and `shown_prefix` in front of each file's name in errors about files.
// qorun_archive_read, or with `read_function` qorun_archive_read_through:
// the stored bytes from the archive's own source or through the caller's.
qorun_status ReadCall(std::string_view call, const qorun_archive* archive, const qorun_entry* entry,
                      std::uint64_t offset, void* buffer, std::size_t size, std::size_t* read,
                      qorun_read_function read_function, void* user, qorun_error* error) {
  // Set before any check, so that a caller who looks at the count after a failure finds 0.
  if (read != nullptr) *read = 0;
  if (archive == nullptr || entry == nullptr || read == nullptr ||
      (buffer == nullptr && size > 0)) {
    return Fail(error, QORUN_INVALID_ARGUMENT, std::string(call) + ": null pointer");
  }
  const qorun_entry* own = OwnEntry(archive, entry);
  if (own == nullptr) {
    return Fail(error, QORUN_NO_SUCH_ENTRY, std::string(call) + ": no entry of that index");
  }
  try {
    // Declared outside the `if` because `source` below may refer to it until ReadEntry is done. It
    // reports the size of the archive's own source, and no release function is passed, unlike in
    // qorun_archive_open_source.
    std::optional<qorun::library::CallbackSource> through;
    if (read_function != nullptr) through.emplace(archive->source->size(), read_function, user);
    // Both arms are lvalues, so this binds to one of the two objects and copies neither.
    const Source& source = through ? *through : *archive->source;
    auto result = ReadEntry(source, *own, offset, {static_cast<std::byte*>(buffer), size});
    if (!result) return Fail(error, result.error());
    *read = *result;
    return Succeed(error);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

// Extraction writes over the files that qorun writes over, as qopack does.
constexpr auto kAsQorun = qorun::host::OutputDirectory::Names::kAsQorun;

// Extracts `entries` (every file, where `all` is true) into the directory
// that `open_directory` opens, named `label` in messages. The directory is
// opened, and read for the files already in it, once for all of them.
template <typename OpenDirectory>
qorun_status Extract(const qorun_archive* archive, std::span<const qorun_entry* const> entries,
                     bool all, const OpenDirectory& open_directory, const std::string& label,
                     const std::string& shown_prefix, int flags, qorun_error* error) {
  try {
    // All entries are looked up before the directory is opened. One bad index, or a null element,
    // therefore fails the call before any file is written, even if the entries in front of it are
    // good.
    std::vector<const qorun_entry*> own;
    own.reserve(entries.size());
    for (const qorun_entry* entry : entries) {
      own.push_back(entry != nullptr ? OwnEntry(archive, entry) : nullptr);
      if (own.back() == nullptr) {
        return Fail(error, QORUN_NO_SUCH_ENTRY, "qorun_archive_extract: no entry of that index");
      }
    }
    // The opener comes as a callable so that it runs only now, behind the index checks and inside
    // this try block.
    auto opened = open_directory();
    if (!opened) return Fail(error, qorun::host::FileError(label, opened.failure()));
    // Only this bit of `flags` is looked at; other bits have no effect.
    const auto existing = (flags & QORUN_EXTRACT_KEEP) != 0
                              ? qorun::host::OutputDirectory::Existing::kKeep
                              : qorun::host::OutputDirectory::Existing::kReplace;
    const qorun::library::ExtractionTarget target{**opened, shown_prefix, existing};
    // library::Extract takes a null entry as every file. OneOrAll has given an empty span in this
    // case, so `own` is empty here and becomes a list of one null, which makes the loop below run
    // once.
    if (all) own.assign(1, nullptr);
    for (const qorun_entry* entry : own) {
      // The first failure ends the call. Entries handled before it are not undone here: if the
      // second of three fails, the first stays extracted and the third is not tried.
      auto extracted = qorun::library::Extract(*archive->source, archive->directory, entry, target);
      if (!extracted) return Fail(error, extracted.error());
    }
    return Succeed(error);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

// One entry, or every file for a null one.
std::span<const qorun_entry* const> OneOrAll(const qorun_entry* const& entry) {
  // The span points at the caller's own variable, which is why the parameter is a reference to the
  // pointer: a by-value parameter would be gone when the span is used. A null entry gives an empty
  // span, and the caller passes `all` as true with it.
  return {&entry, entry != nullptr ? 1U : 0U};
}

}  // namespace

extern "C" {

const char* qorun_version(void) { return QORUN_LIBRARY_VERSION; }

// A null argument returns before `*archive` is touched. Past that check it is null until Assemble
// succeeds, so a failed open leaves nothing to close.
qorun_status qorun_archive_open(const char* path, qorun_archive** archive, qorun_error* error) {
  if (path == nullptr || archive == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open: null pointer");
  }
  *archive = nullptr;
  try {
    auto adopted = qorun::library::FileSource::Open(path);
    if (!adopted) return Fail(error, adopted.error());
    // Assemble takes a reference to a pointer to the base class, so the FileSource needs a
    // variable of that type first. If Assemble fails, the source is still in it and ends with this
    // scope.
    std::unique_ptr<Source> source = std::move(*adopted);
    return Assemble(source, archive, error);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

// The archive takes the descriptor over only when the call succeeds; after a failure that returns
// a status from Adopt or Assemble, it is still the caller's to close.
qorun_status qorun_archive_open_descriptor(int fd, qorun_archive** archive, qorun_error* error) {
  if (archive == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open_descriptor: null pointer");
  }
  *archive = nullptr;
  try {
    // Answered as the host would answer a bad descriptor, with EBADF, before a UniqueFd is made
    // for the number.
    if (fd < 0) return Fail(error, qorun::host::HostError(EBADF, DescriptorLabel(fd)));
    qorun::host::UniqueFd owned(fd);
    auto adopted = qorun::library::FileSource::Adopt(owned, DescriptorLabel(fd));
    owned.Release();  // the source's now, or still the caller's
    if (!adopted) return Fail(error, adopted.error());
    // Kept because Release belongs to FileSource, and `source` knows the object only by its base
    // class.
    qorun::library::FileSource* file_source = adopted->get();
    std::unique_ptr<Source> source = std::move(*adopted);
    const qorun_status status = Assemble(source, archive, error);
    // The pointer is still good here, since a failed Assemble has left the object in `source`.
    // Release has to come before the return, where the source is destroyed, or the descriptor
    // would go with it.
    if (status != QORUN_OK) file_source->Release();
    return status;
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

// A null `data` is accepted with size 0. Such an empty input is not refused here but goes on to
// ReadDirectory, like any other.
qorun_status qorun_archive_open_memory(const void* data, size_t size, qorun_archive** archive,
                                       qorun_error* error) {
  if (archive == nullptr || (data == nullptr && size > 0)) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open_memory: null pointer");
  }
  *archive = nullptr;
  try {
    std::unique_ptr<Source> source = std::make_unique<qorun::library::MemorySource>(data, size);
    return Assemble(source, archive, error);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(error);
  }
}

// Only the fields of `*source` are handed on, not the address of the struct.
qorun_status qorun_archive_open_source(const qorun_source* source, qorun_archive** archive,
                                       qorun_error* error) {
  if (source == nullptr || source->read == nullptr || archive == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_open_source: null pointer");
  }
  *archive = nullptr;
  // The non-throwing form lets the call give up before an owner exists, so that the caller's
  // release function is not involved when memory runs out here.
  auto* callbacks = new (std::nothrow)
      qorun::library::CallbackSource(source->size, source->read, source->user, source->release);
  if (callbacks == nullptr) return OutOfMemory(error);
  std::unique_ptr<Source> owned(callbacks);
  const qorun_status status = Assemble(owned, archive, error);
  // Runs before `owned` is destroyed. Assemble has left the object there, so `callbacks` still
  // points at it.
  if (status != QORUN_OK) {
    callbacks->Disown();  // the caller's again: not released
  }
  return status;
}

// Null is allowed, as deleting a null pointer does nothing. Entry pointers and the message from
// qorun_archive_stop belong to the archive and must not be used afterwards.
void qorun_archive_close(qorun_archive* archive) { delete archive; }

size_t qorun_archive_entry_count(const qorun_archive* archive) {
  return archive != nullptr ? archive->directory.entries.size() : 0;
}

const qorun_entry* qorun_archive_entry(const qorun_archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->directory.entries.size()) return nullptr;
  return &archive->directory.entries[index];
}

size_t qorun_archive_directory_count(const qorun_archive* archive) {
  return archive != nullptr ? archive->directory.directory.size() : 0;
}

// The place in this list is what qorun_archive_read and the extraction calls look up by `index`.
const qorun_entry* qorun_archive_directory_entry(const qorun_archive* archive, size_t index) {
  if (archive == nullptr || index >= archive->directory.directory.size()) return nullptr;
  return &archive->directory.directory[index];
}

const qorun_entry* qorun_archive_find(const qorun_archive* archive, const char* name) {
  if (archive == nullptr || name == nullptr) return nullptr;
  // Names that need no folding skip the name rules.
  if (const qorun_entry* entry = archive->directory.Named(name)) return entry;
  try {
    // A name that the first lookup missed is put into the form qorun creates and looked up once
    // more. A name that has no such form gives null, just like one that is not there, and so does
    // a lack of memory: there is no qorun_error to tell them apart.
    const auto created = qorun::library::CreatedName(name);
    return created ? archive->directory.Named(*created) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Gives 1 where the directory has a stop, and 0 otherwise, with both outputs left as they were.
// Either output may be null. The message is the archive's own string, not a copy to free.
int qorun_archive_stop(const qorun_archive* archive, size_t* index, const char** message) {
  if (archive == nullptr || !archive->directory.stop) return 0;
  if (index != nullptr) *index = archive->directory.stop->index;
  if (message != nullptr) *message = archive->directory.stop->message.c_str();
  return 1;
}

qorun_status qorun_archive_read(const qorun_archive* archive, const qorun_entry* entry,
                                uint64_t offset, void* buffer, size_t size, size_t* read,
                                qorun_error* error) {
  return ReadCall("qorun_archive_read", archive, entry, offset, buffer, size, read, nullptr,
                  nullptr, error);
}

qorun_status qorun_archive_read_through(const qorun_archive* archive, const qorun_entry* entry,
                                        uint64_t offset, void* buffer, size_t size, size_t* read,
                                        qorun_read_function read_function, void* user,
                                        qorun_error* error) {
  // Has to be refused here: ReadCall takes a null function as the sign to read from the archive's
  // own source, so the mistake would pass unnoticed. The count is cleared because ReadCall, which
  // does so otherwise, is not reached.
  if (read_function == nullptr) {
    if (read != nullptr) *read = 0;
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_read_through: null pointer");
  }
  return ReadCall("qorun_archive_read_through", archive, entry, offset, buffer, size, read,
                  read_function, user, error);
}

qorun_status qorun_archive_extract(const qorun_archive* archive, const qorun_entry* entry,
                                   const char* directory, int flags, qorun_error* error) {
  if (archive == nullptr || directory == nullptr) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_extract: null pointer");
  }
  return Extract(
      archive, OneOrAll(entry), entry == nullptr,
      [&] { return qorun::host::OutputDirectory::Open(directory, kAsQorun); }, directory,
      directory + std::string("/"), flags, error);
}

// Passes false for `all`, so a count of 0 extracts no file, where a null entry in
// qorun_archive_extract stands for every file. The directory is opened even then, and can fail the
// call.
qorun_status qorun_archive_extract_entries(const qorun_archive* archive,
                                           const qorun_entry* const* entries, size_t count,
                                           const char* directory, int flags, qorun_error* error) {
  if (archive == nullptr || directory == nullptr || (entries == nullptr && count > 0)) {
    return Fail(error, QORUN_INVALID_ARGUMENT, "qorun_archive_extract_entries: null pointer");
  }
  return Extract(
      archive, {entries, count}, false,
      [&] { return qorun::host::OutputDirectory::Open(directory, kAsQorun); }, directory,
      directory + std::string("/"), flags, error);
}

// With no path to show, errors about the directory name the descriptor, and file names in messages
// get no prefix.
qorun_status qorun_archive_extract_descriptor(const qorun_archive* archive,
                                              const qorun_entry* entry, int directory_fd, int flags,
                                              qorun_error* error) {
  if (archive == nullptr || directory_fd < 0) {
    return Fail(error, QORUN_INVALID_ARGUMENT,
                "qorun_archive_extract_descriptor: no archive or descriptor");
  }
  return Extract(
      archive, OneOrAll(entry), entry == nullptr,
      [&] { return qorun::host::OutputDirectory::OpenDescriptor(directory_fd, kAsQorun); },
      "descriptor " + std::to_string(directory_fd), "", flags, error);
}

uint64_t qorun_archive_file_size(const qorun_archive* archive) {
  return archive != nullptr ? archive->source->size() : 0;
}

int qorun_archive_is_whole(const qorun_archive* archive) {
  if (archive == nullptr) return 0;
  const auto& directory = archive->directory;
  // Entries are numbered from 0, so the offset for the number behind the last one is where the
  // directory ends: for 3 entries, that of number 3.
  const auto directory_end = static_cast<std::uint64_t>(
      qorun::layout::EntryOffset(static_cast<int>(directory.directory.size())));
  // Whole means that the directory lies inside the file, that there is no stop, and that each of
  // `entries` is stored in full. An entry of length 100 with 60 bytes stored makes the answer 0.
  // An empty list passes the last test.
  const bool whole =
      directory_end <= archive->source->size() && !directory.stop &&
      std::all_of(directory.entries.begin(), directory.entries.end(),
                  [](const qorun_entry& entry) { return entry.stored_length == entry.length; });
  return whole ? 1 : 0;
}

int qorun_archive_descriptor(const qorun_archive* archive) {
  return archive != nullptr ? archive->source->descriptor() : -1;
}

// The texts are string literals: they stay valid without an archive and are not to be freed. A
// number that no case lists ends at the last return.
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
    case QORUN_REFUSED:
      return "refused";
    case QORUN_EXISTS:
      return "exists";
  }
  return "unknown status";
}

}  // extern "C"
