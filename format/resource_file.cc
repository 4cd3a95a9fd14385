/*
 * Decodes the header and directory of a resource file and copies stored data out of it. Header and
 * directory reads go through ResourceFile::ReadAt, which pads with zeros, so a truncated file
 * yields zero fields instead of a failure. CopyTo works from the file's length instead, splitting
 * the data between AppendFrom and AppendZeros. Failures are given their place here, by the
 * operation that met them.
 */
#include "format/resource_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/places.h"

namespace qorun {
namespace {

std::int16_t LittleEndian16(std::span<const std::byte, 2> bytes) {
  // Assembled unsigned, then reinterpreted as signed: the bytes FF FF give 0xFFFF, which becomes
  // -1.
  const auto value = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[0]) |
                                                std::to_integer<unsigned>(bytes[1]) << 8);
  return static_cast<std::int16_t>(value);
}

std::int32_t LittleEndian32(std::span<const std::byte, 4> bytes) {
  // Each byte is widened to 32 unsigned bits first, so a top byte of 0x80 or more is not shifted
  // into the sign bit of an int.
  const std::uint32_t value = std::to_integer<std::uint32_t>(bytes[0]) |
                              std::to_integer<std::uint32_t>(bytes[1]) << 8 |
                              std::to_integer<std::uint32_t>(bytes[2]) << 16 |
                              std::to_integer<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

// Not a multiple of the entry size: 32768 bytes hold 1489 whole entries of 22 bytes and 10 bytes
// of the next, which is read again as the start of the following window.
constexpr std::size_t kDirectoryWindowSize = 32 * 1024;

}  // namespace

std::string NameFromField(std::span<const std::byte, layout::kNameFieldSize> field) {
  const auto end = std::find(field.begin(), field.end(), std::byte{0});
  std::string name(static_cast<std::size_t>(end - field.begin()), '\0');
  std::memcpy(name.data(), field.data(), name.size());
  return name;
}

Status ResourceFile::ReadAt(std::int64_t offset, std::span<std::byte> out) {
  const auto filled = ReadFully(file_, offset, out);
  if (!filled) return filled.failure();
  // ReadFully leaves the tail untouched, and a reused window would still show old entries there.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(*filled), out.end(), std::byte{0});
  return {};
}

Result<std::int16_t> ResourceFile::ReadEntryCount() {
  std::array<std::byte, 2> bytes{};
  if (auto status = ReadAt(0, bytes); !status) return status.failure().At(places::kReadEntryCount);
  return LittleEndian16(bytes);
}

Result<RawHeader> ResourceFile::ReadRawHeader() {
  std::array<std::byte, 3> bytes{};
  if (auto status = ReadAt(0, bytes); !status) return status.failure().At(places::kReadEntryCount);
  return RawHeader{.count = LittleEndian16(std::span(bytes).first<2>()), .reserved = bytes[2]};
}

Result<DirectoryEntry> ResourceFile::ReadDirectoryEntry(int n) {
  auto raw = ReadRawEntry(n);
  if (!raw) return raw.failure();
  return raw->Entry();
}

// `n` counts from 0 and must not be negative; it is not checked against the entry count.
Result<RawEntry> ResourceFile::ReadRawEntry(int n) {
  const std::int64_t offset = layout::EntryOffset(n);
  const std::int64_t end = offset + layout::kEntrySize;
  if (window_.empty() || offset < window_start_ || end > window_start_ + std::ssize(window_)) {
    window_.resize(kDirectoryWindowSize);
    if (auto status = ReadAt(offset, window_); !status) {
      // The old bytes may be partly overwritten while window_start_ still names their offset;
      // emptying the window forces the next call to read again.
      window_.clear();
      return status.failure().At(places::kReadDirectoryEntry);
    }
    window_start_ = offset;
  }
  const std::span<const std::byte, layout::kEntryFieldsSize + layout::kEntryReservedSize> bytes(
      window_.data() + (offset - window_start_),
      layout::kEntryFieldsSize + layout::kEntryReservedSize);
  RawEntry entry{
      .offset = LittleEndian32(bytes.subspan<layout::kNameFieldSize, 4>()),
      .size = LittleEndian32(bytes.subspan<layout::kNameFieldSize + 4, 4>()),
  };
  std::copy_n(bytes.begin(), layout::kNameFieldSize, entry.name_field.begin());
  std::copy_n(bytes.begin() + layout::kEntryFieldsSize, layout::kEntryReservedSize,
              entry.reserved.begin());
  return entry;
}

DirectoryEntry RawEntry::Entry() const {
  return {.name = NameFromField(name_field), .offset = offset, .size = size};
}

std::optional<Message> StoredDataStop(std::int32_t offset, std::int32_t size) {
  if (size <= 0) return std::nullopt;
  if (offset < 0) return Message::kBadRecordNumber;
  // Added in 64 bits, so the sum cannot wrap. From offset 2147483640, 7 bytes end exactly at the
  // limit and pass; 8 overflow.
  if (std::int64_t{offset} + size > layout::kReadLimit) return Message::kOverflow;
  return std::nullopt;
}

StoredExtent ExtentOf(std::int32_t offset, std::int32_t size, std::int64_t file_length) {
  if (size <= 0 || offset < 0) return {};
  const std::int64_t length = std::min<std::int64_t>(size, layout::kReadLimit - offset);
  // The clamp gives 0 when the offset lies past the end. In a file of 100 bytes, offset 90 and
  // size 30 give length 30 and stored 10.
  return {length, std::clamp<std::int64_t>(file_length - offset, 0, length)};
}

Status ResourceFile::CopyTo(OutputFile& out, std::int32_t offset, std::int32_t size) {
  const auto stop = StoredDataStop(offset, size);
  if (stop == Message::kBadRecordNumber) return Failure{*stop, places::kCopyStoredData};
  if (size <= 0) return {};

  // Every byte in front of the read limit is copied before the overflow stops the copy.
  const StoredExtent extent = ExtentOf(offset, size, file_.Length());
  if (extent.stored > 0) {
    if (auto status = out.AppendFrom(file_, offset, extent.stored); !status) {
      return status.At(places::kCopyStoredData);
    }
  }
  if (extent.length > extent.stored) {
    if (auto status = out.AppendZeros(extent.length - extent.stored); !status) {
      return status.At(places::kZeroFillStoredData);
    }
  }
  // Reported last, so a failed append above takes precedence over the overflow.
  if (stop) return Failure{*stop, places::kCopyStoredData};
  return {};
}

}  // namespace qorun
