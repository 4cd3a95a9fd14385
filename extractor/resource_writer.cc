/*
 * Builds the header and directory entries as byte strings, with each number written lowest byte
 * first whatever the host's byte order.
 */
#include "extractor/resource_writer.h"

#include <algorithm>

#include "extractor/resource_file.h"

namespace qorun {
namespace {

void AppendLittleEndian(std::string& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeHeader(std::int16_t count) {
  std::string header;
  AppendLittleEndian(header, static_cast<std::uint16_t>(count), 2);
  header += '\0';
  return header;
}

std::string EncodeEntry(std::string_view name, std::int32_t offset, std::int32_t size) {
  // A longer name is cut to the field without an error, and one that fills the field has no NUL
  // behind it.
  std::string entry(name.substr(0, std::min(name.size(), layout::kNameFieldSize)));
  entry.resize(layout::kNameFieldSize, '\0');
  AppendLittleEndian(entry, static_cast<std::uint32_t>(offset), 4);
  AppendLittleEndian(entry, static_cast<std::uint32_t>(size), 4);
  entry.append(2, '\0');
  return entry;
}

}  // namespace qorun
