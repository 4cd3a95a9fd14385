#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/posix_input_file.h"
#include "qorun/error.hpp"

namespace qorun::host {

// A directory of the tool's own, made afresh under the system's temporary
// directory ($TMPDIR, else /tmp) as "TOOL-XXXXXX" with mode 0700, for files
// that a library writes by name and the tool then reads by descriptor alone.
// It is removed with all it holds at the end of its life; a file opened from
// it reads on after that, with no name left on the disk.
class ScratchDirectory {
 public:
  static Expected<ScratchDirectory> Create(std::string_view tool);

  ScratchDirectory(ScratchDirectory&& other) noexcept;
  ScratchDirectory& operator=(ScratchDirectory&&) = delete;
  ScratchDirectory(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::string& path() const { return path_; }
  // The path of the file `name` in it.
  std::string PathOf(std::string_view name) const;

  // Makes the file `name` in it holding `bytes`, never over one already there.
  Expected<bool> Put(std::string_view name, std::string_view bytes) const;
  // Opens the file `name` in it for reading.
  Expected<std::unique_ptr<PosixInputFile>> Open(std::string_view name) const;

 private:
  explicit ScratchDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;  // empty once moved from
};

}  // namespace qorun::host
