#pragma once

#include <memory>
#include <string>

#include "extractor/failure.h"
#include "platform/posix_output_file.h"

namespace qorun::platform {

// A new file that takes the place of `target` only once it is complete: it is
// written under a temporary name in the same directory and renamed over
// `target` by Commit. Until then `target` stays as it was; a file that is
// never committed is removed.
class ReplacementFile {
 public:
  static Result<std::unique_ptr<ReplacementFile>> Create(const std::string& target);
  ~ReplacementFile();

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  PosixOutputFile& file() { return *file_; }

  // Flushes the file to the disk and renames it into place.
  Status Commit();

 private:
  ReplacementFile(std::string target, std::string temporary, UniqueFd fd);

  std::string target_;
  std::string temporary_;
  CopyEngine engine_;
  std::unique_ptr<PosixOutputFile> file_;
  bool committed_ = false;
};

}  // namespace qorun::platform
