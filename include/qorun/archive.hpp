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
#include <variant>
#include <vector>

namespace qorun {

// What went wrong, as a value: the library never throws across its API for a
// failure of the archive or the host, never ends the process, never prints.
enum class ErrorCode {
  kNotFound,         // no file at the path
  kAccessDenied,     // the host refused to open or read it
  kIsADirectory,     // the path names a directory
  kNotRegularFile,   // a device, a pipe or a socket
  kIoError,          // reading failed
  kNoSuchEntry,      // no entry of that name or index
  kInvalidArgument,  // a bad descriptor, or a read range past the entry's end
  kOutOfMemory,
};

struct Error {
  ErrorCode code;
  std::string message;  // for people: "TARVO.RES: No such file or directory"
};

// A value, or the Error that prevented it.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// One file that the archive holds.
struct Entry {
  std::size_t index = 0;     // its position in the directory
  std::string stored_name;   // the name field's bytes up to the first NUL
  std::string name;          // the name qorun creates: upper case, DOS 8.3
  std::int32_t offset = 0;   // the data offset as stored
  std::int32_t size = 0;     // the data size as stored
  std::uint64_t length = 0;  // the bytes qorun writes: the size, or 0 below 0
  // How many of those bytes come from the file; the rest read as zeros.
  std::uint64_t stored_length = 0;
};

// Where qorun stops on this archive, if it does: the entry and the message of
// its failure report ("Bad file name", "Overflow", ...).
struct Stop {
  std::size_t index = 0;
  std::string message;
};

class Archive {
 public:
  // Opens the archive at `path` read-only and reads its directory in one pass.
  static Expected<Archive> Open(const std::string& path);
  // The same over an open descriptor, which the Archive takes over and closes.
  static Expected<Archive> FromDescriptor(int fd);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // The files, in directory order of the entries that qorun writes last.
  std::span<const Entry> entries() const;

  // Every directory entry as stored, whether or not qorun writes it, with
  // `name` empty where the name rules refuse it.
  std::span<const Entry> directory() const;

  // Where qorun stops, or null when it extracts every entry.
  const Stop* stop() const;

  // The entry that `name` names the DOS way: an exact stored-name match
  // first, else the name folded by the name rules (so "title.pcx",
  // "TITLE.PCX" and "Title.Pcx" find the same entry). Null when none does.
  const Entry* Find(std::string_view name) const;

  // Reads up to `out.size()` bytes of `entry` from `offset` on and gives how
  // many were read: fewer only at the entry's end, 0 at or past it. Bytes
  // behind the end of the file read as zeros. Allocates nothing.
  Expected<std::size_t> Read(const Entry& entry, std::uint64_t offset,
                             std::span<std::byte> out) const;

  // The length of the archive file when it was opened.
  std::uint64_t file_size() const;

  // The archive's descriptor, open read-only, for the caller's fstat.
  int descriptor() const;

 private:
  struct State;
  explicit Archive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qorun
