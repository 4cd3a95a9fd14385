#include "host/replacement_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "host/errno_messages.h"

namespace qorun::host {
namespace {

constexpr std::string_view kTool = "qopack";

}  // namespace

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::Create(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME, &started);
  auto staged = StagedFile::Create(directory, name, kTool);
  if (!staged) return staged.failure();
  RemoveStaleTemporaries(staged->directory(), name, kTool, started);
  // The staged file keeps its descriptor, and with it the lock, to the end.
  UniqueFd output(::dup(staged->fd()));
  if (!output.valid()) return LastHostFailure(HostOperation::kCreate);
  return std::unique_ptr<ReplacementFile>(
      new ReplacementFile(std::move(*staged), std::move(output)));
}

ReplacementFile::ReplacementFile(StagedFile staged, UniqueFd output)
    : staged_(std::move(staged)),
      file_(std::make_unique<PosixOutputFile>(std::move(output), engine_)) {}

ReplacementFile::~ReplacementFile() { file_.reset(); }

Status ReplacementFile::Commit() {
  if (::fsync(file_->fd()) != 0) return LastHostFailure(HostOperation::kWrite);
  if (auto closed = file_->Close(); !closed) return closed;
  return staged_.Commit(Durability::kSyncedName);
}

}  // namespace qorun::host
