#include "format/resource_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "format/name_rules.h"

namespace qorun {
namespace {

constexpr std::int64_t kMaxEntries = std::numeric_limits<std::int16_t>::max();

void AppendLittleEndian(std::string& out, std::uint32_t value, int width) {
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

std::optional<std::string> PackingProblem(std::span<const PackedFile> files) {
  if (std::ssize(files) > kMaxEntries) {
    return std::to_string(files.size()) + " files: a resource file holds at most " +
           std::to_string(kMaxEntries);
  }
  std::set<std::string> names;
  std::int64_t offset = layout::EntryOffset(static_cast<int>(files.size()));
  for (const PackedFile& file : files) {
    if (StoredName(file.name) != file.name) {
      return "\"" + file.name + "\" is not a DOS file name as qorun would write it";
    }
    if (!names.insert(file.name).second) return "two files would be stored as " + file.name;
    if (file.size < 0 || offset + file.size > layout::kReadLimit) {
      return file.name + " would reach offset " + std::to_string(layout::kReadLimit) +
             ", where qorun stops with \"Overflow\"";
    }
    offset += file.size;
  }
  return std::nullopt;
}

std::string EncodeDirectory(std::span<const PackedFile> files) {
  const auto count = static_cast<std::int16_t>(files.size());
  std::string directory = EncodeHeader(count);
  std::int64_t offset = layout::EntryOffset(count);
  for (const PackedFile& file : files) {
    directory += EncodeEntry(file.name, static_cast<std::int32_t>(offset),
                             static_cast<std::int32_t>(file.size));
    offset += file.size;
  }
  return directory;
}

}  // namespace qorun
