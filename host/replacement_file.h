#pragma once

#include <memory>
#include <optional>
#include <string>

#include "format/failure.h"
#include "host/posix_output_file.h"
#include "host/staged_file.h"

namespace qorun::host {

// The directory that holds the file at `path`: "." for a name alone.
std::string DirectoryOf(const std::string& path);

// A new file that takes the place of `target` only once it is complete: it is
// written under a temporary name in the same directory ("NAME.qopack-tmp-XXXXXX")
// and renamed over `target` by Commit. Until then `target` stays as it was,
// whatever stops the process; a file that is never committed is removed, and
// those that killed processes left are removed by the next ReplacementFile of
// the same target (RemoveStaleTemporaries).
//
// A `target` reached through symbolic links is replaced where they lead, so
// the links stay links. The new file has the mode, owner and group of the file
// it replaces (owner and group as far as the host permits), or kNewFileMode
// less the umask where there is none. Other hard links keep the old file.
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
  ReplacementFile(StagedFile staged, UniqueFd output);

  StagedFile staged_;
  CopyEngine engine_;
  std::unique_ptr<PosixOutputFile> file_;
};

// Holds the lock on an archive that every edit takes before it reads the
// archive and keeps until it has replaced it, so that two edits of one archive
// run one after the other and neither loses the other's change. A second
// editor waits. The lock is flock on the file that `path` leads to; a file
// replaced while waiting is locked anew. Where nothing can be locked (no
// such file) it holds nothing, and the edit's own open says why.
class EditLock {
 public:
  explicit EditLock(const std::string& path);

 private:
  UniqueFd fd_;
};

}  // namespace qorun::host
