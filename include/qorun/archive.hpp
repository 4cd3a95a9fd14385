// libqorun: reads resource files in place, the way qorun extracts them.
//
// An Archive holds exactly what qorun would leave in an empty directory: the
// entries in front of the first one where qorun would stop, under the names
// qorun creates, a later entry replacing an earlier one of the same name,
// and the zero fill behind the end of the file. Reads are positional, so any
// number of threads may read one Archive at once without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qorun/error.hpp"
#include "qorun/export.h"

namespace qorun {

// One directory entry.
struct Entry {
  std::size_t index = 0;    // its position in the directory
  std::string stored_name;  // the name field's bytes up to the first NUL
  // The name qorun creates: upper case, DOS 8.3. Empty where the name rules
  // refuse the stored name.
  std::string name;
  std::int32_t offset = 0;  // the data offset as stored
  std::int32_t size = 0;    // the data size as stored
  // The bytes qorun writes for it: the size, none for a size or an offset
  // below 0, and no byte from offset 2^31 - 1 on.
  std::uint64_t length = 0;
  // How many of those bytes come from the file; the rest read as zeros.
  std::uint64_t stored_length = 0;
};

// Where qorun stops on this archive, if it does: the entry and the message of
// its failure report ("Bad file name", "Overflow", ...).
struct Stop {
  std::size_t index = 0;
  std::string message;
};

// Where the bytes of an archive come from when it is not a host file: a file
// inside another archive, memory. Reads may come from many threads at once
// when the Archive is read from many.
class QORUN_EXPORT ByteSource {
 public:
  virtual ~ByteSource();

  // The number of bytes, fixed for the life of the source.
  virtual std::uint64_t size() const = 0;

  // Reads up to `out.size()` bytes at `offset` and gives how many were read;
  // fewer only where the bytes end.
  virtual Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const = 0;
};

class QORUN_EXPORT Archive {
 public:
  // Opens the archive at `path` read-only and reads its directory in one pass.
  static Expected<Archive> Open(const std::string& path);
  // The same over an open descriptor. On success the Archive owns `fd` and
  // closes it; on failure it stays the caller's.
  static Expected<Archive> FromDescriptor(int fd);
  // The same over bytes that are not a host file; descriptor() gives -1.
  static Expected<Archive> FromSource(std::unique_ptr<ByteSource> source);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // The files, in directory order of the entries that qorun writes last.
  std::span<const Entry> entries() const;

  // Every directory entry as stored, whether or not qorun writes it.
  std::span<const Entry> directory() const;

  // Where qorun stops, or null when it extracts every entry.
  const Stop* stop() const;

  // The entry of entries() that `name` names the DOS way: the one whose name
  // is `name` folded by the name rules, so "title.pcx", "TITLE.PCX" and
  // "Title.Pcx" find the same entry, and so does every entry's stored name.
  // Null when none does.
  const Entry* Find(std::string_view name) const;

  // Reads up to `out.size()` bytes of the directory entry `entry` (known by
  // its index) from `offset` on and gives how many were read: fewer only at
  // the entry's end, 0 at or past it. Bytes behind the end of the file read as
  // zeros. Allocates nothing unless it fails.
  Expected<std::size_t> Read(const Entry& entry, std::uint64_t offset,
                             std::span<std::byte> out) const;

  // The length of the archive file when it was opened.
  std::uint64_t file_size() const;

  // Whether the file holds the whole archive: the directory lies inside it,
  // qorun stops at no entry, and every file's bytes come from it, none from
  // the zero fill. Formats without a signature claim a file by this.
  bool whole() const;

  // The archive's descriptor, open read-only, for the caller's fstat; -1 for
  // an archive over a ByteSource.
  int descriptor() const;

 private:
  struct State;
  explicit Archive(std::unique_ptr<State> state);
  // Reads the directory; takes `source` over only on success.
  static Expected<Archive> Assemble(std::unique_ptr<ByteSource>& source, int descriptor);
  std::unique_ptr<State> state_;
};

}  // namespace qorun
