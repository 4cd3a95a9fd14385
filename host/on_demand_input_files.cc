/*
 * Serves reads of many files while holding at most one open between reads. Add opens a path just
 * to learn its length and identity; a File's ReadAt later goes through Opened, which reopens by
 * path unless that file was the last one read. Reads that alternate between files therefore cost
 * an open each time.
 */
#include "host/on_demand_input_files.h"

namespace qorun::host {

class OnDemandInputFiles::File final : public InputFile {
 public:
  File(OnDemandInputFiles& files, std::string path, std::int64_t length, FileIdentity identity)
      : files_(files), path_(std::move(path)), length_(length), identity_(identity) {}

  std::int64_t Length() const override { return length_; }

  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    auto opened = files_.Opened(*this);
    if (!opened) return opened.failure();
    return (*opened)->ReadAt(offset, out);
  }

  Status Close() override { return {}; }

  const std::string& path() const { return path_; }
  const FileIdentity& identity() const { return identity_; }

 private:
  OnDemandInputFiles& files_;
  std::string path_;
  std::int64_t length_;
  FileIdentity identity_;
};

OnDemandInputFiles::OnDemandInputFiles() = default;
OnDemandInputFiles::~OnDemandInputFiles() = default;

Result<InputFile*> OnDemandInputFiles::Add(const std::string& path) {
  auto opened = PosixInputFile::Open(path);
  if (!opened) return opened.failure();
  // Held by pointer, so that growth of the vector moves neither the files already given out nor
  // the one open_ points to.
  files_.push_back(std::make_unique<File>(*this, path, (*opened)->Length(), (*opened)->identity()));
  return files_.back().get();
}

const FileIdentity& OnDemandInputFiles::IdentityOf(const InputFile& file) const {
  // The cast is unchecked: `file` must come from Add.
  return static_cast<const File&>(file).identity();
}

Result<PosixInputFile*> OnDemandInputFiles::Opened(File& file) {
  if (open_ != &file) {
    // Cleared before the open is tried: if that fails, a stale open_ would make the next read of
    // the former file use a null open_file_.
    open_ = nullptr;
    open_file_.reset();
    auto opened = PosixInputFile::Open(file.path());
    if (!opened) return opened.failure();
    open_file_ = std::move(*opened);
    open_ = &file;
  }
  return open_file_.get();
}

}  // namespace qorun::host
