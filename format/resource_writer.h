#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/resource_file.h"

namespace qorun {

// The byte encodings of the resource file's header and directory entries,
// the counterpart of ResourceFile's reading. They encode whatever they are
// given; Rebuild (format/resource_rebuild.h) lays out whole archives.

// The 3-byte header: the count, then a 0x00.
std::string EncodeHeader(std::int16_t count);

// One 22-byte entry: the bytes of EntryFields(name, offset, size).
std::string EncodeEntry(std::string_view name, std::int32_t offset, std::int32_t size);

// The fields of an entry: `name` (at most 12 bytes) padded with NUL bytes,
// the offset and the size, then two 0x00 bytes.
RawEntry EntryFields(std::string_view name, std::int32_t offset = 0, std::int32_t size = 0);

// The 3 bytes of `header` and the 22 bytes of `entry`, exactly as given.
std::string EncodeRawHeader(const RawHeader& header);
std::string EncodeRawEntry(const RawEntry& entry);

// The name under which a host file is stored: its DOS form, as qorun's name
// rules fold it. Nothing when the rules refuse the name.
std::optional<std::string> StoredName(std::string_view host_name);

}  // namespace qorun
