#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/failure.h"
#include "format/files.h"

namespace qorun {

// What the tool keeps of one entry of the directory.
struct DirectoryEntry {
  std::string name;  // 0 to 12 bytes as stored, up to the first NUL
  std::int32_t offset = 0;
  std::int32_t size = 0;

  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// Layout of a resource file: a 3-byte header whose first two bytes are the
// entry count, then entries of 22 bytes, each a 12-byte name field, the data
// offset and the data size. All integers are little-endian.
namespace layout {
inline constexpr std::int64_t kHeaderSize = 3;
inline constexpr std::int64_t kEntrySize = 22;
inline constexpr std::size_t kNameFieldSize = 12;
// The fields of an entry that are read: the 2 bytes behind them never are.
inline constexpr std::size_t kEntryFieldsSize = kNameFieldSize + 4 + 4;
inline constexpr std::size_t kEntryReservedSize = 2;

constexpr std::int64_t EntryOffset(int n) { return kHeaderSize + kEntrySize * n; }

// The first offset that the tool cannot read: reading there is an overflow.
inline constexpr std::int64_t kReadLimit = std::numeric_limits<std::int32_t>::max();
}  // namespace layout

// The name that a 12-byte name field holds: the bytes in front of its first
// NUL, or all 12 when there is none.
std::string NameFromField(std::span<const std::byte, layout::kNameFieldSize> field);

// The failure that copying `size` bytes from `offset` meets whatever the file
// holds: kBadRecordNumber for a negative offset, kOverflow when the byte at
// kReadLimit is due. Nothing for a size of zero or below.
std::optional<Message> StoredDataStop(std::int32_t offset, std::int32_t size);

// Every byte of the header as stored.
struct RawHeader {
  std::int16_t count = 0;
  std::byte reserved{0};  // never read by the tool

  friend bool operator==(const RawHeader&, const RawHeader&) = default;
};

// Every byte of one directory entry as stored, bytes behind the name's NUL
// and the two bytes that the tool never reads included.
struct RawEntry {
  std::array<std::byte, layout::kNameFieldSize> name_field{};
  std::int32_t offset = 0;
  std::int32_t size = 0;
  std::array<std::byte, layout::kEntryReservedSize> reserved{};

  // What the tool keeps of the entry.
  DirectoryEntry Entry() const;
  friend bool operator==(const RawEntry&, const RawEntry&) = default;
};

// What copying `size` bytes from `offset` of a file of `file_length` bytes
// writes: `length` bytes, the first `stored` of them from the file and the
// rest zeros. None for a size of zero or below or a negative offset, and none
// from the byte at kReadLimit on.
struct StoredExtent {
  std::int64_t length = 0;
  std::int64_t stored = 0;
};
StoredExtent ExtentOf(std::int32_t offset, std::int32_t size, std::int64_t file_length);

// Reads an open resource file. Every byte beyond the end of the file reads as
// 0x00, without failing.
class ResourceFile {
 public:
  explicit ResourceFile(InputFile& file) : file_(file) {}

  // The signed 16-bit count; zero or below means no entries.
  Result<std::int16_t> ReadEntryCount();

  Result<DirectoryEntry> ReadDirectoryEntry(int n);

  // The whole header and the whole of entry n, each byte past the end of the
  // file read as 0x00.
  Result<RawHeader> ReadRawHeader();
  Result<RawEntry> ReadRawEntry(int n);

  // Appends the stored bytes `offset` to `offset + size - 1` to `out`, in
  // order. A size of zero or below appends nothing. Fails with
  // kBadRecordNumber for a negative offset and with kOverflow when the byte at
  // kReadLimit is due, after every byte in front of it has been appended.
  Status CopyTo(OutputFile& out, std::int32_t offset, std::int32_t size);

  InputFile& file() { return file_; }

 private:
  Status ReadAt(std::int64_t offset, std::span<std::byte> out);

  InputFile& file_;
  // The directory is read a window of entries at a time, not one small read
  // per entry. The resource file is never written, so the window stays true.
  std::vector<std::byte> window_;
  std::int64_t window_start_ = 0;
};

}  // namespace qorun
