#pragma once

#include <memory>
#include <span>

#include "host/posix_input_file.h"
#include "qorun/archive.hpp"

namespace qorun::qoview {

// A zip of `entries` of `archive`, stored uncompressed, each under the name
// qorun creates for it and holding the bytes qorun writes; of two entries of
// one name the later wins, as when qorun extracts them. The bytes go from
// the archive to the file a block at a time, whatever the entries' size. The
// zip is made for one download, in a file already removed from the disk.
Expected<std::unique_ptr<host::PosixInputFile>> MakeZip(const Archive& archive,
                                                        std::span<const Entry* const> entries);

}  // namespace qorun::qoview
