#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extractor/file_services.h"

namespace qorun::testing {

// The file operations that a test can make fail.
enum class FakeOperation { kOpen, kCreate, kRead, kWrite, kCloseInput, kCloseOutput, kRemove };

// An in-memory drive C: whose current directory is C:\WORK. Files are keyed
// by their full DOS path. A test can make one operation fail with a chosen
// message, give the disk a capacity, write-protect it or fill its directory,
// and read back what the run did.
class FakeFileServices final : public FileServices {
 public:
  struct File {
    std::string bytes;
    bool read_only = false;
    std::string link_to;  // a link: the full path of the file it stands for
  };

  FakeFileServices();

  // Setting up.
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  void FailOn(FakeOperation operation, Message message, int after_successes = 0);
  void SetCapacity(std::int64_t bytes) { capacity_ = bytes; }
  void SetWriteProtected() { write_protected_ = true; }
  void SetDirectoryFull() { directory_full_ = true; }

  // Reading back.
  bool Exists(const std::string& path) const { return files_.count(path) != 0; }
  const std::string& Bytes(const std::string& path) const { return files_.at(path)->bytes; }
  const std::map<std::string, std::shared_ptr<File>>& files() const { return files_; }
  int open_files() const { return open_files_; }
  int most_open_files() const { return most_open_files_; }
  // Full paths of every file opened for writing, in order.
  const std::vector<std::string>& written_paths() const { return written_paths_; }
  const std::vector<std::string>& created_paths() const { return created_paths_; }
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

  std::shared_ptr<File> Find(const std::string& path) const;
  Status CheckDirectoryOf(const DosPath& path) const;

  DriveState drive_;
  std::map<std::string, std::shared_ptr<File>> files_;
  std::set<std::string> directories_;
  std::map<FakeOperation, Injected> injected_;
  std::optional<std::int64_t> capacity_;
  bool write_protected_ = false;
  bool directory_full_ = false;
  int open_files_ = 0;
  int most_open_files_ = 0;
  int outputs_opened_ = 0;
  std::vector<std::string> written_paths_;
  std::vector<std::string> created_paths_;
};

}  // namespace qorun::testing
