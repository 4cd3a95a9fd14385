#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/resource_file.h"

namespace qorun {

// The byte encodings of the resource file's header and directory entries,
// the counterpart of ResourceFile's reading. They encode whatever they are
// given; PackingProblem tells whether a set of files makes a sound archive.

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

// One file to be stored: its name in the archive and the length of its data.
struct PackedFile {
  std::string name;
  std::int64_t size = 0;
};

// The name under which a host file is stored: its DOS form, as qorun's name
// rules fold it. Nothing when the rules refuse the name.
std::optional<std::string> StoredName(std::string_view host_name);

// Why `files`, stored in order behind the directory, cannot make a resource
// file that qorun extracts in full; nothing when they can.
std::optional<std::string> PackingProblem(std::span<const PackedFile> files);

// The header and directory for `files` stored in order behind the directory.
// `files` must have passed PackingProblem.
std::string EncodeDirectory(std::span<const PackedFile> files);

}  // namespace qorun
