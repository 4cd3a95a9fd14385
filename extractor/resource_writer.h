#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorun {

// The byte encodings of the resource file's header and directory entries,
// the counterpart of ResourceFile's reading. They encode whatever they are
// given: checking that an archive makes sense is the caller's business.

// The 3-byte header: the count, then a 0x00.
std::string EncodeHeader(std::int16_t count);

// One 22-byte entry: `name` (at most 12 bytes) padded with NUL bytes, the
// offset and the size, then two 0x00 bytes.
std::string EncodeEntry(std::string_view name, std::int32_t offset, std::int32_t size);

}  // namespace qorun
