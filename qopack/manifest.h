#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/resource_file.h"
#include "qorun/error.hpp"

namespace qorun::qopack {

// What `qopack unpack` records of an archive beside the files it writes, so
// that `qopack pack` can write the archive again byte for byte.

// One directory entry: all of its fields as stored, and the file that holds
// the bytes its data run holds in the archive (those that are there: a run
// past the end of the archive gives a shorter file).
struct ManifestEntry {
  RawEntry fields{};
  // The file's name in the directory; nothing for an entry past the end of
  // the archive, which has no data.
  std::optional<std::string> file{};
  // The SHA-256 of the file as unpacked: where the file still has it, the
  // entry is unchanged. Nothing for an entry added since.
  std::optional<std::string> sha256{};
};

// A run of bytes that nothing of the directory or the data covers.
struct ManifestRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

struct Manifest {
  std::int64_t length = 0;  // of the archive
  RawHeader header{};
  std::vector<ManifestEntry> entries{};
  // The file that holds the uncovered runs, one after another in order.
  std::optional<std::string> uncovered_file{};
  std::vector<ManifestRun> uncovered{};
};

// The manifest's name in the directory: no DOS name can take it.
inline constexpr std::string_view kManifestName = "manifest.json";

// Whether `name` names a file in the directory itself: not empty, not "." or
// "..", no "/" and no NUL.
bool IsPlainFileName(std::string_view name);

// The manifest as JSON text. Name fields are strings whose characters are
// their bytes' code points, "\u0000" included, so any 12 bytes survive.
std::string ManifestText(const Manifest& manifest);

// The manifest that `text` (read from `subject`) holds, or why it holds none.
// An entry's
// "name_field" may be shorter than 12 characters (NULs fill it up); its
// "offset", "size" and "reserved" default to 0 and its "file" to none.
Expected<Manifest> ParseManifest(std::string_view text, std::string_view subject);

}  // namespace qorun::qopack
