#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/directory_listing.h"
#include "host/posix_output_file.h"
#include "run/file_services.h"

namespace qorun::host {

// The host's file system seen as drive C:, whose root is the host's root and
// whose current directory is the working directory. Existing names are found
// by their folded form, new files are made under it. Each directory is listed
// once and the listing kept current as the run makes and removes files.
// Output is only ever written into regular files: a symbolic link that an
// output names is replaced by a new file under the link's name.
class PosixFileServices final : public FileServices {
 public:
  PosixFileServices();
  ~PosixFileServices() override;

  const DriveState& Drive() const override { return drive_; }
  Result<OpenedInput> OpenOrCreate(const DosPath& path) override;
  Status Remove(const DosPath& path) override;
  Result<OpenedOutput> CreateOutput(const DosPath& path, const InputFile& never_this) override;

  // Has `action` run before each stored file larger than the small-file
  // window is written, since writing it may take a while.
  void BeforeLargeCopies(std::function<void()> action) {
    copy_engine_.before_large_copy = std::move(action);
  }

 private:
  // Where a DOS path lies on the host: the directory and the name in it
  // (the folded name itself when nothing there matches it yet).
  struct HostTarget {
    std::string directory;
    std::string name;
    bool exists = false;
    DirectoryListing* listing = nullptr;  // of `directory`; null for the directory itself

    std::string Path() const;
  };

  Result<HostTarget> Resolve(const DosPath& path);
  Result<DirectoryListing*> Listing(const std::string& directory);

  DriveState drive_;
  bool working_directory_known_ = false;
  std::unordered_map<std::string, DirectoryListing> listings_;
  DirectoryListing* working_listing_ = nullptr;  // the one looked up for nearly every name
  CopyEngine copy_engine_;
};

}  // namespace qorun::host
