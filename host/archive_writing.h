#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/resource_parts.h"
#include "format/resource_rebuild.h"
#include "host/posix_input_file.h"
#include "qorun/error.hpp"

// How every tool writes archives: qopack's create, edits and pack, and the
// library's qorun_archive_create. Refusals are ErrorCode::kRefused, in
// qopack's words.
namespace qorun::host {

// The name under which a file named `name` is stored, as qorun's name rules
// fold it; an error about `subject` when qorun would refuse it.
Expected<std::string> NewEntryName(std::string_view name, std::string_view subject);

// What "-" names where a file is read: standard input for the tools, as
// their users expect, a file of that name for the library.
enum class Dash { kStandardInput, kFileName };

// The data of a new archive's entries, for the archive at `archive`: host
// files, opened only while they are read so that any number of them can be
// packed, bytes in memory, and streams (a pipe, standard input as "-"),
// read to their end at once into one unnamed temporary file beside the
// archive, so that memory stays the same however long they are.
class ArchiveInputs {
 public:
  explicit ArchiveInputs(const std::string& archive);
  ~ArchiveInputs();
  ArchiveInputs(const ArchiveInputs&) = delete;
  ArchiveInputs& operator=(const ArchiveInputs&) = delete;

  // The bytes of the file at `path`, or of standard input for "-" with
  // Dash::kStandardInput. Refused: the archive itself, and what is not a
  // regular file or a stream (a device: "not a regular file").
  Expected<SourceBytes> AddFile(const std::string& path, Dash dash = Dash::kFileName);

  // `bytes`, borrowed: they must outlive this object.
  SourceBytes AddBytes(std::span<const std::byte> bytes);

  // An error when a regular file that AddFile gave no longer has the length
  // that it had then.
  std::optional<Error> ChangedFile() const;

 private:
  class Spool;
  class OnDemandFile;
  Result<PosixInputFile*> Opened(OnDemandFile& file);

  std::string archive_;
  std::optional<FileIdentity> archive_identity_;
  std::vector<std::unique_ptr<InputFile>> files_;
  std::unique_ptr<Spool> spool_;
  OnDemandFile* open_ = nullptr;
  std::unique_ptr<PosixInputFile> open_file_;
};

// Writes the archive that `parts` make, laid out by `placement`, to
// `archive`: beside it under a temporary name first, then renamed over it
// and synced, so that an interrupted or failed write leaves an existing
// archive as it was. Refused where a file of `inputs` changed while it was
// read. Nothing when the archive is written.
std::optional<Error> WriteRebuiltArchive(const ResourceParts& parts, Placement placement,
                                         const std::string& archive,
                                         const ArchiveInputs* inputs = nullptr);

// One file of a new archive: the file at `path`, or
// `bytes` where there is no path, stored under the DOS form of `name`, or of
// the path's file name where `name` is empty.
struct NewArchiveFile {
  std::string name{};
  std::string path{};
  std::span<const std::byte> bytes{};
};

// Writes a new archive at `archive` that stores `files` in order, each under
// its DOS name, everything checked before anything is written: a name that
// qorun refuses, two files of one stored name, an input that is the archive
// itself or is no regular file. An existing archive stays as it was on a
// failure. "-" is read as `dash` says.
std::optional<Error> CreateArchive(const std::string& archive,
                                   std::span<const NewArchiveFile> files,
                                   Dash dash = Dash::kFileName);

// How far RegularFilesIn looks.
enum class Recursion { kTopLevel, kSubdirectories };

// The regular files in the directory at `directory` (symbolic links to one
// included), as paths under it, sorted by name; those of its subdirectories
// too, each directory's in place of its name, for Recursion::kSubdirectories.
Expected<std::vector<std::string>> RegularFilesIn(const std::string& directory,
                                                  Recursion recursion);

// Whether `path` names a directory (following symbolic links).
bool IsDirectory(const std::string& path);

}  // namespace qorun::host
