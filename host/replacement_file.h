#pragma once

#include <memory>
#include <string>

#include "format/failure.h"
#include "host/posix_output_file.h"

namespace qorun::host {

// A new file that takes the place of `target` only once it is complete: it is
// written under a temporary name in the same directory and renamed over
// `target` by Commit. Until then `target` stays as it was, whatever stops the
// process; a file that is never committed is removed (a killed process leaves
// it behind, under `target` followed by a dot and six characters).
class ReplacementFile {
 public:
  static Result<std::unique_ptr<ReplacementFile>> Create(const std::string& target);
  ~ReplacementFile();

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  PosixOutputFile& file() { return *file_; }

  // Flushes the file to the disk, renames it into place and flushes the
  // directory, so that after a crash the directory holds either the old file
  // or the whole new one. A failure after the rename leaves the new file in
  // place.
  Status Commit();

 private:
  ReplacementFile(std::string target, std::string temporary, UniqueFd fd);

  std::string target_;
  std::string temporary_;
  CopyEngine engine_;
  std::unique_ptr<PosixOutputFile> file_;
  bool committed_ = false;
};

// Flushes the directory that holds `path` to the disk, so that a file renamed
// or created in it stays there after a crash.
Status SyncDirectoryOf(const std::string& path);

}  // namespace qorun::host
