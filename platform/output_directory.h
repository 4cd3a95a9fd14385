#pragma once

#include <memory>
#include <string>

#include "extractor/failure.h"
#include "platform/posix_output_file.h"
#include "platform/unique_fd.h"

namespace qorun::platform {

// A directory that new files are written into by name, relative to its own
// descriptor: whatever the path to it becomes meanwhile, files land in the
// directory that was opened, and a symbolic link in it is never followed.
class OutputDirectory {
 public:
  // Opens the empty directory at `path`, making it when there is none; a
  // directory that holds anything is refused (ENOTEMPTY).
  static Result<std::unique_ptr<OutputDirectory>> OpenEmpty(const std::string& path);

  // Creates the file `name` (one part of a path) in the directory. Fails when
  // anything of that name is there already.
  Result<std::unique_ptr<PosixOutputFile>> CreateFile(const std::string& name);

 private:
  explicit OutputDirectory(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  CopyEngine engine_;
};

}  // namespace qorun::platform
