#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/file_services.h"

namespace qorun::testing {

// The file operations that a test can make fail.
enum class FakeOperation { kOpen, kCreate, kRead, kWrite, kCloseInput, kCloseOutput, kRemove };

// An in-memory drive C: whose current directory is C:\WORK unless told
// otherwise. Files are keyed by their full DOS path. A test can make one
// operation fail with a chosen message, give the disk a capacity,
// write-protect it or fill its directory, and read back what the run did.
//
// Links and special files behave as on the host: a symbolic link is followed
// for reading and replaced by a new file for writing (a link to the resource
// is refused), a dangling one is not found, and a special file (a FIFO, a
// device) reads as empty and is never written.
class FakeFileServices final : public FileServices {
 public:
  struct File {
    std::string bytes;
    bool read_only = false;
    std::string link_to;  // a symbolic link: the full path of the file it names
    bool special = false;
  };

  // `current_directory` holds the parts of the current directory, which
  // exists with every directory above it.
  explicit FakeFileServices(std::vector<std::string> current_directory = {"WORK"});

  // Setting up.
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  // Another name, a hard link, for the file at `existing`.
  void AddHardLink(const std::string& path, const std::string& existing);
  void AddSpecial(const std::string& path);
  void FailOn(FakeOperation operation, Message message, int after_successes = 0);
  // The `call`-th CreateOutput of the run (from 0) fails with `message`: where
  // it would create or open its file, or, with `bytes_kept`, once that file
  // holds so many bytes.
  void FailOutput(int call, Message message, std::optional<std::int64_t> bytes_kept = {});
  void SetCapacity(std::int64_t bytes) { capacity_ = bytes; }
  void SetWriteProtected() { write_protected_ = true; }
  void SetDirectoryFull() { directory_full_ = true; }

  // Reading back.
  bool Exists(const std::string& path) const { return files_.count(path) != 0; }
  // The bytes of the file at `path`, following links.
  const std::string& Bytes(const std::string& path) const;
  const std::map<std::string, std::shared_ptr<File>>& files() const { return files_; }
  int open_files() const { return open_files_; }
  int most_open_files() const { return most_open_files_; }
  // Full paths of every file opened for writing, in order.
  const std::vector<std::string>& written_paths() const { return written_paths_; }
  const std::vector<std::string>& created_paths() const { return created_paths_; }
  // The path of every CreateOutput call, in order, whatever came of it.
  const std::vector<std::string>& output_paths() const { return output_paths_; }
  const std::set<std::string>& directories() const { return directories_; }
  // Every output that CreateOutput gave, a read-only file left as it was included.
  int outputs_opened() const { return outputs_opened_; }

  // FileServices.
  const DriveState& Drive() const override { return drive_; }
  Result<OpenedInput> OpenOrCreate(const DosPath& path) override;
  Status Remove(const DosPath& path) override;
  Result<OpenedOutput> CreateOutput(const DosPath& path, const InputFile& never_this) override;

  // Used by the fake's own files.
  Status Check(FakeOperation operation);
  std::int64_t Room() const;
  void Opened();
  void Closed() { --open_files_; }

 private:
  struct Injected {
    Message message;
    int successes_left;
  };
  struct FailingOutput {
    int call;
    Message message;
    std::optional<std::int64_t> bytes_kept;
  };

  std::shared_ptr<File> Find(const std::string& path) const;
  Status CheckDirectoryOf(const DosPath& path) const;

  DriveState drive_;
  std::map<std::string, std::shared_ptr<File>> files_;
  std::set<std::string> directories_;
  std::map<FakeOperation, Injected> injected_;
  std::optional<FailingOutput> failing_output_;
  std::optional<std::int64_t> capacity_;
  bool write_protected_ = false;
  bool directory_full_ = false;
  int open_files_ = 0;
  int most_open_files_ = 0;
  int outputs_opened_ = 0;
  std::vector<std::string> written_paths_;
  std::vector<std::string> created_paths_;
  std::vector<std::string> output_paths_;
};

}  // namespace qorun::testing
