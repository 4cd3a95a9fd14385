/*
 * Simulates a DOS drive in memory, with full paths mapped to shared File objects. OpenOrCreate and
 * CreateOutput give out handles that share the File with the map, so written bytes show up there
 * at once and a handle keeps working after its path is removed. The handles also refer back to the
 * services, which must outlive them: they report opening and closing there and ask Check whether a
 * test has injected a failure.
 */
#include "tests/support/fake_file_services.h"

#include <algorithm>
#include <stdexcept>

namespace qorun::testing {
namespace {

using File = FakeFileServices::File;

class FakeInputFile final : public InputFile {
 public:
  // The length is taken once, at opening, and stays as it is if the file is rewritten later,
  // whereas ReadAt looks at the current bytes.
  FakeInputFile(std::shared_ptr<File> file, FakeFileServices& services)
      : file_(std::move(file)), services_(services), length_(std::ssize(file_->bytes)) {
    services_.Opened();
  }
  ~FakeInputFile() override {
    if (open_) services_.Closed();
  }

  std::int64_t Length() const override { return length_; }

  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    if (auto status = services_.Check(FakeOperation::kRead); !status) return status.failure();
    const std::string& bytes = file_->bytes;
    // At or past the end a read succeeds with zero bytes, and across the end it is short: 4 bytes
    // asked for at offset 8 of a 10-byte file give 2.
    if (offset >= std::ssize(bytes)) return std::size_t{0};
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(out.size(), bytes.size() - start);
    std::copy_n(reinterpret_cast<const std::byte*>(bytes.data() + start), count, out.data());
    return count;
  }

  Status Close() override {
    // The handle counts as closed even if Check then reports a failure, so the destructor must not
    // count it a second time.
    open_ = false;
    services_.Closed();
    return services_.Check(FakeOperation::kCloseInput);
  }

  const File* file() const { return file_.get(); }

 private:
  std::shared_ptr<File> file_;
  FakeFileServices& services_;
  std::int64_t length_;
  bool open_ = true;
};

class FakeOutputFile final : public OutputFile {
 public:
  // With `limit`, the file takes no more than `limit->second` bytes and then
  // fails with `limit->first`.
  FakeOutputFile(std::shared_ptr<File> file, FakeFileServices& services,
                 std::optional<std::pair<Message, std::int64_t>> limit = {})
      : file_(std::move(file)), services_(services), limit_(limit) {
    services_.Opened();
  }
  ~FakeOutputFile() override {
    if (open_) services_.Closed();
  }

  // Copies block by block and fills what lies past the end of the source with zeros. For 5000
  // bytes from the start of a 4500-byte source, the reads give 4096, 404 and 0 bytes, and
  // AppendZeros adds the last 500. Each read passes through Check, so an injected read failure
  // counts blocks, not calls of this method.
  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override {
    std::string block;
    while (count > 0) {
      block.assign(static_cast<std::size_t>(std::min<std::int64_t>(count, 4096)), '\0');
      auto read = source.ReadAt(offset, std::as_writable_bytes(std::span(block)));
      if (!read) return read.failure();
      if (*read == 0) return AppendZeros(count);
      block.resize(*read);
      if (auto status = Append(block); !status) return status;
      offset += static_cast<std::int64_t>(*read);
      count -= static_cast<std::int64_t>(*read);
    }
    return {};
  }

  Status AppendZeros(std::int64_t count) override {
    while (count > 0) {
      // Chunks of 64 KiB let a full disk end a huge run early, before memory is taken for all of
      // it.
      const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16));
      if (auto status = Append(std::string(chunk, '\0')); !status) return status;
      count -= static_cast<std::int64_t>(chunk);
    }
    return {};
  }

  Status Close() override {
    open_ = false;
    services_.Closed();
    return services_.Check(FakeOperation::kCloseOutput);
  }

 private:
  // Stores what fits; a write that does not fit is a full disk.
  Status Append(const std::string& bytes) {
    // An injected write failure comes before any byte is stored.
    if (auto status = services_.Check(FakeOperation::kWrite); !status) return status;
    std::int64_t room = services_.Room();
    // The tighter of disk and limit decides. With a limit of 10 and 8 bytes in the file, a block
    // of 5 stores 2 and then fails with the limit's message. The room may be negative when the
    // files already exceed the capacity, hence the clamp to 0.
    if (limit_) room = std::min(room, limit_->second - std::ssize(file_->bytes));
    const auto fits =
        static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, std::ssize(bytes)));
    file_->bytes.append(bytes, 0, fits);
    if (fits == bytes.size()) return {};
    if (limit_ && std::ssize(file_->bytes) == limit_->second) return Failure{limit_->first};
    return Failure{Message::kDiskFull};
  }

  std::shared_ptr<File> file_;
  FakeFileServices& services_;
  std::optional<std::pair<Message, std::int64_t>> limit_;
  bool open_ = true;
};

// The path must have at least one part; CheckDirectoryOf rules out the root before it calls this.
std::string Parent(const DosPath& path) {
  DosPath parent = path;
  parent.parts.pop_back();
  return parent.ToString();
}

}  // namespace

FakeFileServices::FakeFileServices(std::vector<std::string> current_directory) {
  drive_.current_directory = std::move(current_directory);
  DosPath directory{drive_.current_drive, {}};
  directories_.insert(directory.ToString());
  // Each step registers one more level, so {"A", "B"} gives the root, A, and B inside A.
  // CheckDirectoryOf needs the parent of a file to be in this set.
  for (const std::string& part : drive_.current_directory) {
    directory.parts.push_back(part);
    directories_.insert(directory.ToString());
  }
}

void FakeFileServices::AddFile(const std::string& path, std::string bytes, bool read_only) {
  // A path already in use gets a new File; open handles and hard links keep the old one.
  // CreateOutput relies on this to replace a link without touching its target.
  files_[path] = std::make_shared<File>(File{std::move(bytes), read_only, {}, false});
}

void FakeFileServices::AddDirectory(const std::string& path) { directories_.insert(path); }

void FakeFileServices::AddLink(const std::string& path, const std::string& target) {
  files_[path] = std::make_shared<File>(File{{}, false, target, false});
}

void FakeFileServices::AddHardLink(const std::string& path, const std::string& existing) {
  // Both names share one File, so a write through either shows under both, and CreateOutput
  // recognises the resource by any of its names. A missing `existing` throws from at().
  files_[path] = files_.at(existing);
}

void FakeFileServices::AddSpecial(const std::string& path) {
  files_[path] = std::make_shared<File>(File{{}, false, {}, true});
}

void FakeFileServices::FailOutput(int call, Message message,
                                  std::optional<std::int64_t> bytes_kept) {
  failing_output_ = FailingOutput{call, message, bytes_kept};
}

void FakeFileServices::FailOn(FakeOperation operation, Message message, int after_successes) {
  // One injection is held per operation; setting another replaces it along with its remaining
  // count.
  injected_.insert_or_assign(operation, Injected{message, after_successes});
}

// Each call uses up one allowed success. With after_successes = 2, the first two calls pass and
// the third and all later ones fail.
Status FakeFileServices::Check(FakeOperation operation) {
  auto it = injected_.find(operation);
  if (it == injected_.end()) return {};
  if (it->second.successes_left > 0) {
    --it->second.successes_left;
    return {};
  }
  return Failure{it->second.message};
}

std::int64_t FakeFileServices::Room() const {
  if (!capacity_) return INT64_MAX;
  std::int64_t used = 0;
  // Summed afresh at each call, so removing or truncating a file gives its space back at once.
  for (const auto& [path, file] : files_) used += std::ssize(file->bytes);
  return *capacity_ - used;
}

void FakeFileServices::Opened() {
  ++open_files_;
  most_open_files_ = std::max(most_open_files_, open_files_);
}

const std::string& FakeFileServices::Bytes(const std::string& path) const {
  const auto file = Find(path);
  if (file == nullptr) throw std::out_of_range("no file at " + path);
  return file->bytes;
}

std::shared_ptr<File> FakeFileServices::Find(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  // Follows a chain of links to its end; a dangling link gives nullptr, just like a missing path.
  if (!it->second->link_to.empty()) return Find(it->second->link_to);
  return it->second;
}

Status FakeFileServices::CheckDirectoryOf(const DosPath& path) const {
  // A directory cannot be opened as a file, and neither can the root, which has no parts.
  if (path.parts.empty() || directories_.count(path.ToString()) != 0) {
    return Failure{Message::kPathFileAccessError};
  }
  if (directories_.count(Parent(path)) == 0) return Failure{Message::kPathNotFound};
  return {};
}

Result<OpenedInput> FakeFileServices::OpenOrCreate(const DosPath& path) {
  if (auto status = CheckDirectoryOf(path); !status) return status.failure();
  const std::string key = path.ToString();
  // An existing file is opened before the write protection and the full directory are looked at,
  // since these only stop a new file.
  if (auto file = Find(key)) {
    if (auto status = Check(FakeOperation::kOpen); !status) return status.failure();
    return OpenedInput{std::make_unique<FakeInputFile>(file, *this), false};
  }
  // A dangling link: what it names is not there, and the link is not replaced.
  if (files_.count(key) != 0) return Failure{Message::kPathNotFound};
  if (write_protected_) return Failure{Message::kPermissionDenied};
  if (directory_full_) return Failure{Message::kTooManyFiles};
  if (auto status = Check(FakeOperation::kCreate); !status) return status.failure();
  AddFile(key, {});
  created_paths_.push_back(key);
  return OpenedInput{std::make_unique<FakeInputFile>(files_.at(key), *this), true};
}

Status FakeFileServices::Remove(const DosPath& path) {
  // An injected failure leaves the file in place. Otherwise just the name goes: removing a link
  // keeps its target.
  if (auto status = Check(FakeOperation::kRemove); !status) return status;
  if (files_.erase(path.ToString()) == 0) return Failure{Message::kPathNotFound};
  return {};
}

Result<OpenedOutput> FakeFileServices::CreateOutput(const DosPath& path,
                                                    const InputFile& never_this) {
  const std::string key = path.ToString();
  // The number is taken before any check, so refused calls count too when FailOutput picks its
  // call.
  const auto call = static_cast<int>(output_paths_.size());
  output_paths_.push_back(key);
  if (auto status = CheckDirectoryOf(path); !status) return status.failure();

  // The resource is recognised by its File object, not by its path, which also catches links to
  // it. An input of another type matches nothing.
  const auto* resource = dynamic_cast<const FakeInputFile*>(&never_this);
  auto is_resource = [&](const std::shared_ptr<File>& file) {
    return file != nullptr && resource != nullptr && resource->file() == file.get();
  };
  const auto entry = files_.find(key);
  std::shared_ptr<File> file = entry == files_.end() ? nullptr : entry->second;
  // The map holds the link itself, so Find is needed to see whether it leads to the resource.
  if (file != nullptr && !file->link_to.empty()) {
    if (is_resource(Find(key))) return Failure{Message::kFileAlreadyOpen};
    file = nullptr;  // replaced by a new file below
  }
  if (file != nullptr) {
    if (is_resource(file)) return Failure{Message::kFileAlreadyOpen};
    if (file->special) return Failure{Message::kPathFileAccessError};
    // A read-only file gives success with an empty OpenedOutput, and this comes before the
    // injected failures, so FailOutput has no effect on such a call.
    if (file->read_only) {
      ++outputs_opened_;
      return OpenedOutput{};
    }
  }
  const bool failing = failing_output_ && failing_output_->call == call;
  if (failing && !failing_output_->bytes_kept) return Failure{failing_output_->message};
  if (write_protected_) return Failure{Message::kPermissionDenied};
  if (file == nullptr && directory_full_) return Failure{Message::kTooManyFiles};
  // A link about to be replaced counts as a creation here, because `file` was reset to null above.
  if (auto status = Check(file ? FakeOperation::kOpen : FakeOperation::kCreate); !status) {
    return status.failure();
  }
  if (file == nullptr) {
    AddFile(key, {});
    file = files_.at(key);
    created_paths_.push_back(key);
  }
  // Old contents go only after every check has passed, so a refused call leaves them whole.
  file->bytes.clear();
  written_paths_.push_back(key);
  ++outputs_opened_;
  std::optional<std::pair<Message, std::int64_t>> limit;
  if (failing) limit = std::pair{failing_output_->message, *failing_output_->bytes_kept};
  return OpenedOutput{std::make_unique<FakeOutputFile>(file, *this, limit)};
}

}  // namespace qorun::testing
