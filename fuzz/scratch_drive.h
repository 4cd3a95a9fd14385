#pragma once

#include <filesystem>
#include <string>

#include "format/name_rules.h"

namespace qorun::fuzzing {

// The fuzzer's own directory, made once per process under the temporary
// directory, in which each input's run takes place. Its subdirectory WORK is
// the working directory of the runs and, where the process may mount one, a
// small tmpfs (in a mount namespace of the process's own, so that it goes
// with the process), so that runs fill it up; elsewhere a plain directory.
class ScratchDrive {
 public:
  // Made at the first call; removed when the process exits normally.
  static ScratchDrive& Get();

  // Makes WORK the working directory for the guard's life.
  class InWork {
   public:
    explicit InWork(const ScratchDrive& drive);
    ~InWork();
    InWork(const InWork&) = delete;
    InWork& operator=(const InWork&) = delete;

   private:
    int previous_;
  };

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path work() const { return root_ / "WORK"; }
  // The root as a DOS path on the drive that PosixFileServices sees.
  const DosPath& root_path() const { return root_path_; }
  // The working directory's parts on that drive.
  std::vector<std::string> work_parts() const;

  // Removes everything below the root, the working directory's contents
  // included.
  void Clear() const;

 private:
  ScratchDrive();

  std::filesystem::path root_;
  DosPath root_path_;
  bool mounted_ = false;
};

}  // namespace qorun::fuzzing
