#pragma once

#include <memory>
#include <optional>
#include <string>

#include "format/failure.h"
#include "host/directory_listing.h"
#include "host/posix_input_file.h"
#include "host/posix_output_file.h"
#include "host/staged_file.h"
#include "host/unique_fd.h"

namespace qorun::host {

class NewFile;

// A directory that files are written into under single names (no "/"),
// each opened relative to the directory's descriptor: never outside it and
// never through a symbolic link, whatever the directory holds.
class OutputDirectory {
 public:
  // Which file already there a name given to Create stands for.
  enum class Names {
    kExact,    // the one of exactly that name
    kAsQorun,  // the one that qorun writes over: one whose name folds to it
               // ("readme.txt" for README.TXT), from a listing read at opening
  };

  // Opens the existing directory at `path` (which may itself be reached
  // through links).
  static Result<std::unique_ptr<OutputDirectory>> Open(const std::string& path, Names names);

  // The directory that the caller's descriptor `fd` is open on, through a
  // descriptor of its own: `fd` stays the caller's. ENOTDIR for anything else.
  static Result<std::unique_ptr<OutputDirectory>> OpenDescriptor(int fd, Names names);

  // Opens the directory at `path`, making it when there is none; one that
  // holds anything is refused (ENOTEMPTY), so that everything in it is new.
  static Result<std::unique_ptr<OutputDirectory>> OpenEmpty(const std::string& path);

  enum class Existing { kReplace, kKeep };

  // What stood at the name, left as it was, when no file was made.
  enum class Left {
    kNothing,    // a file was made
    kKept,       // something is there, and Existing::kKeep keeps it
    kDirectory,  // a directory is there
    kOther,      // a FIFO, a device or a socket is there
    kProtected,  // the file `never_this` is there
  };

  struct Created {
    std::unique_ptr<NewFile> file;  // null when something was left
    Left left = Left::kNothing;
  };

  // The name in the directory that Create gives a file asked for as `name`:
  // `name` itself, or with Names::kAsQorun the one of a file there that
  // qorun would write over.
  std::string HostName(const std::string& name) const;

  // A new, empty file that is to be called HostName(`name`). Where nothing is called
  // so, it is made there at once and exclusively; else, for a regular file or
  // a symbolic link (and Existing::kReplace), it is written under a temporary
  // name ("NAME.qopack-tmp-XXXXXX") and renamed over `name` when committed, which
  // replaces the file or the link itself, never the file a link points to.
  Result<Created> Create(const std::string& name, Existing existing,
                         const FileIdentity* never_this);

 private:
  explicit OutputDirectory(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<std::unique_ptr<OutputDirectory>> Made(UniqueFd fd, Names names);

  UniqueFd fd_;
  std::optional<DirectoryListing> listing_;  // with Names::kAsQorun only
  CopyEngine engine_;
};

// A file made by OutputDirectory::Create. Until it is committed it is not in
// place, and one that never is is removed.
class NewFile {
 public:
  // Made under its name in `directory`.
  NewFile(int directory, std::string name, UniqueFd fd, CopyEngine& engine);
  // Made under a temporary name, which Commit renames.
  NewFile(StagedFile staged, UniqueFd fd, CopyEngine& engine);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  PosixOutputFile& file() { return file_; }

  // Closes the file and gives it its name.
  Status Commit();

 private:
  int directory_ = -1;
  std::string name_;
  std::optional<StagedFile> staged_;  // none when the file was made under its name
  PosixOutputFile file_;
  bool done_ = false;
};

}  // namespace qorun::host
