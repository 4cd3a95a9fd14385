#pragma once

#include <memory>

#include "format/failure.h"
#include "format/files.h"
#include "format/name_rules.h"

namespace qorun {

// The seam between qorun's run and the host's files and directories.

struct OpenedInput {
  std::unique_ptr<InputFile> file;
  bool created = false;  // the open made the file: there was none
};

// What opening an output file gave: the file, or null when an existing file
// refuses writing (it is read-only) and has been left as it was.
struct OpenedOutput {
  std::unique_ptr<OutputFile> file;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // The drive that relative names are resolved against.
  virtual const DriveState& Drive() const = 0;

  // Opens the file at `path` for reading, creating it empty when there is
  // none. A read-only file opens all the same.
  virtual Result<OpenedInput> OpenOrCreate(const DosPath& path) = 0;

  virtual Status Remove(const DosPath& path) = 0;

  // Creates the file at `path`, or opens the existing one there with its
  // contents discarded. Fails with kFileAlreadyOpen when that file is
  // `never_this` under another name (a link to it). Any other link there is
  // replaced by a new file, never written through; a name that stands for
  // neither a file nor a link (a directory, a device, a pipe) is refused with
  // kPathFileAccessError and left as it is.
  virtual Result<OpenedOutput> CreateOutput(const DosPath& path, const InputFile& never_this) = 0;
};

}  // namespace qorun
