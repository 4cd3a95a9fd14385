#pragma once

#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

#include "format/failure.h"
#include "host/unique_fd.h"

namespace qorun::host {

// The temporary name under which `tool` makes the file that is to be called
// `name`: "NAME.TOOL-tmp-XXXXXX" with six random letters or digits, NAME cut
// short where the whole would pass the host's limit for a name. Should the
// tool be killed, the name says whose file it was, which tool left it and
// that it may go; no DOS name can name it.
std::string TemporaryName(std::string_view name, std::string_view tool, std::string_view suffix);

// Whether `candidate` is a temporary name that `tool` makes for `name`.
bool IsTemporaryNameOf(std::string_view candidate, std::string_view name, std::string_view tool);

enum class Durability {
  kRename,      // the name changes hands; a crash may forget it
  kSyncedName,  // the directory is flushed after the rename, so the name lasts
};

// A new file made in a directory under a temporary name, which takes its own
// name only when committed: until then whatever has that name stays as it
// was, and a file that is never committed is removed. The file is made
// exclusively (O_EXCL: never over something already there, never through a
// link) with its final mode, and held locked (flock) while open, so that
// RemoveStaleTemporaries can tell a file in the making from one left behind.
class StagedFile {
 public:
  // Makes the file in the directory open at `directory` (borrowed: it must
  // outlive the StagedFile), with `mode` exactly, or with kNewFileMode less
  // the umask when no mode is given.
  static Result<StagedFile> Create(int directory, std::string name, std::string_view tool,
                                   std::optional<mode_t> mode = std::nullopt);
  // The same in the directory at `directory_path`, which it opens.
  static Result<StagedFile> Create(const std::string& directory_path, std::string name,
                                   std::string_view tool,
                                   std::optional<mode_t> mode = std::nullopt);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  // The open file, until TakeDescriptor hands it over.
  int fd() const { return fd_.get(); }
  UniqueFd TakeDescriptor() { return std::move(fd_); }
  const std::string& temporary_name() const { return temporary_; }
  int directory() const { return directory_; }

  // Renames the file over its name, replacing whatever is there (a link
  // itself, never what it points to), and flushes the directory for
  // Durability::kSyncedName. The caller flushes and closes the file first
  // when its bytes must last. A failure of the sync leaves the file in place.
  Status Commit(Durability durability);

 private:
  StagedFile(UniqueFd owned_directory, int directory, std::string name, std::string temporary,
             UniqueFd fd);

  UniqueFd owned_directory_;
  int directory_;
  std::string name_;
  std::string temporary_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Removes from the directory open at `directory` the temporaries that `tool`
// made for `name` and left behind (a killed process): those that no
// StagedFile holds open and that were last written before `before`. Others'
// files, and anything that is not a regular file, are left alone. Failures
// are ignored: a stale file that stays does no harm.
void RemoveStaleTemporaries(int directory, std::string_view name, std::string_view tool,
                            const timespec& before);

// Flushes the directory open at `directory` to the disk, so that a name made
// or renamed in it lasts after a crash.
Status SyncDirectory(int directory);

}  // namespace qorun::host
