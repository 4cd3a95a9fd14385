#pragma once

#include <cstdint>
#include <string>

#include "qopack/messages.h"
#include "run/file_services.h"

namespace qorun::qopack {

// The SHA-256 of the `size` bytes of `file` from `offset` on, in lower-case
// hex; bytes past the end of the file count as 0x00. An error names `subject`.
Expected<std::string> Sha256Hex(InputFile& file, std::int64_t offset, std::int64_t size,
                                const std::string& subject);

}  // namespace qorun::qopack
