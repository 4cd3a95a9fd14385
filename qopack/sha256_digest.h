#pragma once

#include <cstdint>
#include <string>

#include "extractor/failure.h"
#include "extractor/file_services.h"

namespace qorun::qopack {

// The SHA-256 of the `size` bytes of `file` from `offset` on, in lower-case
// hex. Bytes past the end of the file count as 0x00.
Result<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size);

}  // namespace qorun::qopack
