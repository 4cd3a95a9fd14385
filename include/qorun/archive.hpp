// libqorun: reads resource files in place, the way qorun extracts them.
//
// A C++ face over the C API of qorun/archive.h, wholly in this header: it is
// compiled into the program that includes it, so that only C crosses into
// libqorun.so and a program built with any compiler or standard library runs
// against it.
//
// An Archive holds exactly what qorun would leave in an empty directory: the
// entries in front of the first one where qorun would stop, under the names
// qorun creates, a later entry replacing an earlier one of the same name,
// and the zero fill behind the end of the file. Reads are positional, so any
// number of threads may read one Archive at once without a lock; destroying
// or moving it must not race them.
#pragma once

#if __cplusplus < 202002L
#error "qorun/archive.hpp needs C++20 (std::span); C programs use qorun/archive.h"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qorun/archive.h"
#include "qorun/error.hpp"

namespace qorun {

// One directory entry. Its strings belong to the Archive (NUL-ended, so
// `name.data()` is a C string) and stay valid until it is destroyed; moving
// the Archive keeps them.
struct Entry {
  std::size_t index = 0;         // its position in the directory
  std::string_view stored_name;  // the name field's bytes up to the first NUL
  // The name qorun creates: upper case, DOS 8.3. Empty where the name rules
  // refuse the stored name.
  std::string_view name;
  std::int32_t offset = 0;  // the data offset as stored
  std::int32_t size = 0;    // the data size as stored
  // The bytes qorun writes for it: the size, none for a size or an offset
  // below 0, and no byte from offset 2^31 - 1 on.
  std::uint64_t length = 0;
  // How many of those bytes come from the file; the rest read as zeros.
  std::uint64_t stored_length = 0;
};

// Where qorun stops on this archive, if it does: the entry and the message of
// its failure report ("Bad file name", "Overflow", ...), which lives as long
// as the Archive.
struct Stop {
  std::size_t index = 0;
  std::string_view message;
};

// Where the bytes of an archive come from when it is not a host file: a file
// inside another archive, memory. Reads may come from many threads at once
// when the Archive is read from many.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The number of bytes, fixed for the life of the source.
  virtual std::uint64_t size() const = 0;

  // Reads up to `out.size()` bytes at `offset` and gives how many were read;
  // fewer only where the bytes end.
  virtual Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const = 0;
};

namespace c_api {

inline Error ErrorOf(const qorun_error& error) {
  return Error{CodeOf(error.status), error.message};
}

// Fills a qorun_error from an Error, the message cut to fit.
inline qorun_status Report(const Error& failure, qorun_error* error) {
  const qorun_status status = StatusOf(failure.code);
  error->status = status;
  const std::size_t length = failure.message.copy(error->message, QORUN_MESSAGE_SIZE - 1);
  error->message[length] = '\0';
  return status;
}

// A ByteSource as the C API's read function, for the source it owns.
inline qorun_status ReadSource(void* user, std::uint64_t offset, void* buffer, std::size_t size,
                               std::size_t* read, qorun_error* error) {
  try {
    auto got = static_cast<const ByteSource*>(user)->ReadAt(
        offset, std::span(static_cast<std::byte*>(buffer), size));
    if (!got) return Report(got.error(), error);
    *read = *got;
    return QORUN_OK;
  } catch (...) {  // nothing may unwind through the C library
    return Report(Error{ErrorCode::kIoError, "the byte source failed"}, error);
  }
}

inline void ReleaseSource(void* user) { delete static_cast<ByteSource*>(user); }

struct Closer {
  void operator()(qorun_archive* archive) const { qorun_archive_close(archive); }
};

}  // namespace c_api

class Archive {
 public:
  // Opens the archive at `path` read-only and reads its directory in one pass.
  static Expected<Archive> Open(const std::string& path) {
    return Adopt([&](qorun_archive** archive, qorun_error* error) {
      return qorun_archive_open(path.c_str(), archive, error);
    });
  }

  // The same over an open descriptor. On success the Archive owns `fd` and
  // closes it; on failure it stays the caller's.
  static Expected<Archive> FromDescriptor(int fd) {
    return Adopt([&](qorun_archive** archive, qorun_error* error) {
      return qorun_archive_open_descriptor(fd, archive, error);
    });
  }

  // The same over bytes in memory, which must outlive the Archive;
  // descriptor() gives -1.
  static Expected<Archive> FromMemory(std::span<const std::byte> bytes) {
    return Adopt([&](qorun_archive** archive, qorun_error* error) {
      return qorun_archive_open_memory(bytes.data(), bytes.size(), archive, error);
    });
  }

  // The same over bytes that are not a host file; descriptor() gives -1.
  static Expected<Archive> FromSource(std::unique_ptr<ByteSource> source) {
    if (!source) return Error{ErrorCode::kInvalidArgument, "no byte source"};
    const qorun_source c_source{source->size(), c_api::ReadSource, source.get(),
                                c_api::ReleaseSource};
    auto archive = Adopt([&](qorun_archive** opened, qorun_error* error) {
      return qorun_archive_open_source(&c_source, opened, error);
    });
    if (archive) source.release();  // the archive's now: it deletes it when closed
    return archive;
  }

  // The files, in directory order of the entries that qorun writes last.
  std::span<const Entry> entries() const { return entries_; }

  // Every directory entry as stored, whether or not qorun writes it.
  std::span<const Entry> directory() const { return directory_; }

  // Where qorun stops, or null when it extracts every entry.
  const Stop* stop() const { return stop_ ? &*stop_ : nullptr; }

  // The entry of entries() that `name` names the DOS way: the one whose name
  // is `name` folded by the name rules, so "title.pcx", "TITLE.PCX" and
  // "Title.Pcx" find the same entry, and so does every entry's stored name.
  // Null when none does.
  const Entry* Find(std::string_view name) const {
    const qorun_entry* found = nullptr;
    if (name.find('\0') != std::string_view::npos) return nullptr;
    if (name.size() < 64) {  // the common case, without an allocation
      char text[64];
      name.copy(text, name.size());
      text[name.size()] = '\0';
      found = qorun_archive_find(handle_.get(), text);
    } else {
      found = qorun_archive_find(handle_.get(), std::string(name).c_str());
    }
    return found != nullptr ? &entries_[static_cast<std::size_t>(found - first_entry_)] : nullptr;
  }

  // Reads up to `out.size()` bytes of the directory entry `entry` (known by
  // its index) from `offset` on and gives how many were read: fewer only at
  // the entry's end, 0 at or past it. Bytes behind the end of the file read as
  // zeros. Allocates nothing unless it fails.
  Expected<std::size_t> Read(const Entry& entry, std::uint64_t offset,
                             std::span<std::byte> out) const {
    qorun_error error;
    std::size_t read = 0;
    if (entry.index >= directory_.size()) {
      return Error{ErrorCode::kNoSuchEntry, "no entry " + std::to_string(entry.index)};
    }
    const qorun_entry* own = first_directory_entry_ + entry.index;
    if (qorun_archive_read(handle_.get(), own, offset, out.data(), out.size(), &read, &error) !=
        QORUN_OK) {
      return c_api::ErrorOf(error);
    }
    return read;
  }

  // The length of the archive file when it was opened.
  std::uint64_t file_size() const { return qorun_archive_file_size(handle_.get()); }

  // Whether the file holds the whole archive: the directory lies inside it,
  // qorun stops at no entry, and every file's bytes come from it, none from
  // the zero fill. Formats without a signature claim a file by this.
  bool whole() const { return qorun_archive_is_whole(handle_.get()) != 0; }

  // The archive's descriptor, open read-only, for the caller's fstat; -1 for
  // an archive over memory or a ByteSource.
  int descriptor() const { return qorun_archive_descriptor(handle_.get()); }

  // The C archive beneath, for the calls of qorun/archive.h; the Archive
  // keeps owning it.
  const qorun_archive* handle() const { return handle_.get(); }

 private:
  explicit Archive(qorun_archive* handle) : handle_(handle) {}

  template <typename Opener>
  static Expected<Archive> Adopt(Opener open) {
    qorun_archive* handle = nullptr;
    qorun_error error;
    if (open(&handle, &error) != QORUN_OK) return c_api::ErrorOf(error);
    Archive archive(handle);
    archive.Describe();
    return archive;
  }

  static Entry EntryOf(const qorun_entry& entry) {
    return Entry{entry.index, entry.stored_name, entry.name,         entry.offset,
                 entry.size,  entry.length,      entry.stored_length};
  }

  void Describe() {
    const qorun_archive* handle = handle_.get();
    directory_.reserve(qorun_archive_directory_count(handle));
    for (std::size_t i = 0; i < qorun_archive_directory_count(handle); ++i) {
      directory_.push_back(EntryOf(*qorun_archive_directory_entry(handle, i)));
    }
    entries_.reserve(qorun_archive_entry_count(handle));
    for (std::size_t i = 0; i < qorun_archive_entry_count(handle); ++i) {
      entries_.push_back(EntryOf(*qorun_archive_entry(handle, i)));
    }
    first_entry_ = qorun_archive_entry(handle, 0);
    first_directory_entry_ = qorun_archive_directory_entry(handle, 0);
    std::size_t index = 0;
    const char* message = nullptr;
    if (qorun_archive_stop(handle, &index, &message) != 0) stop_ = Stop{index, message};
  }

  std::unique_ptr<qorun_archive, c_api::Closer> handle_;
  std::vector<Entry> directory_;
  std::vector<Entry> entries_;
  // entries_[i] is the C entry first_entry_ + i, directory_[i] the C entry
  // first_directory_entry_ + i.
  const qorun_entry* first_entry_ = nullptr;
  const qorun_entry* first_directory_entry_ = nullptr;
  std::optional<Stop> stop_;
};

}  // namespace qorun
