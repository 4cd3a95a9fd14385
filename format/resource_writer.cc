/*
 * Turns header and entry fields into the bytes a resource file stores, numbers lowest byte first.
 * The functions that take a count or a name fill in the raw structs and pass them to the raw
 * encoders, so each record's field order is set in one place.
 */
#include "format/resource_writer.h"

#include <algorithm>
#include <cstring>

#include "format/name_rules.h"

namespace qorun {
namespace {

void AppendLittleEndian(std::string& out, std::uint32_t value, int width) {
  // The value is unsigned, so a negative field comes out as its two's complement bytes: -2 in 4
  // bytes gives FE FF FF FF.
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeRawHeader(const RawHeader& header) {
  std::string bytes;
  AppendLittleEndian(bytes, static_cast<std::uint16_t>(header.count), 2);
  bytes += static_cast<char>(header.reserved);
  return bytes;
}

std::string EncodeRawEntry(const RawEntry& entry) {
  std::string bytes(reinterpret_cast<const char*>(entry.name_field.data()),
                    entry.name_field.size());
  AppendLittleEndian(bytes, static_cast<std::uint32_t>(entry.offset), 4);
  AppendLittleEndian(bytes, static_cast<std::uint32_t>(entry.size), 4);
  bytes.append(reinterpret_cast<const char*>(entry.reserved.data()), entry.reserved.size());
  return bytes;
}

std::string EncodeHeader(std::int16_t count) { return EncodeRawHeader({.count = count}); }

RawEntry EntryFields(std::string_view name, std::int32_t offset, std::int32_t size) {
  RawEntry entry{.offset = offset, .size = size};
  // A name longer than the field is cut at its size, with no NUL behind it.
  std::memcpy(entry.name_field.data(), name.data(), std::min(name.size(), layout::kNameFieldSize));
  return entry;
}

std::string EncodeEntry(std::string_view name, std::int32_t offset, std::int32_t size) {
  return EncodeRawEntry(EntryFields(name, offset, size));
}

std::optional<std::string> StoredName(std::string_view host_name) {
  if (host_name.find_first_of("\\/") != std::string_view::npos) return std::nullopt;
  return FoldPart(host_name, Wildcards::kRefused);
}

}  // namespace qorun
