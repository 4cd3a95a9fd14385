#pragma once

#include <memory>
#include <string>
#include <vector>

#include "format/failure.h"
#include "host/posix_input_file.h"
#include "run/file_services.h"

namespace qorun::host {

// Input files that are opened only while they are read, one at a time, so
// that any number of them can be the sources of one archive.
class OnDemandInputFiles {
 public:
  OnDemandInputFiles();
  ~OnDemandInputFiles();
  OnDemandInputFiles(const OnDemandInputFiles&) = delete;
  OnDemandInputFiles& operator=(const OnDemandInputFiles&) = delete;

  // Looks at the existing file at `path` and gives a file that reads it,
  // valid as long as this object. Its length is the one seen now.
  Result<InputFile*> Add(const std::string& path);

  // The identity of a file that Add gave.
  const FileIdentity& IdentityOf(const InputFile& file) const;

 private:
  class File;
  Result<PosixInputFile*> Opened(File& file);

  std::vector<std::unique_ptr<File>> files_;
  File* open_ = nullptr;
  std::unique_ptr<PosixInputFile> open_file_;
};

}  // namespace qorun::host
