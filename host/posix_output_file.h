#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "host/unique_fd.h"
#include "run/file_services.h"

namespace qorun::host {

// What the output files of one run share: the block buffer, made once,
// whether the kernel has refused to copy between this run's files, and what
// to do before a copy that may take a while.
class CopyEngine {
 public:
  std::span<std::byte> Block();

  // Runs before_large_copy when `count` bytes are more than the small-file
  // window, where a copy or a zero fill may take a while.
  void BeforeCopying(std::int64_t count) const;

  bool kernel_copy_refused = false;
  std::function<void()> before_large_copy;

 private:
  std::unique_ptr<std::byte[]> block_;
};

// How zeros are appended: as a hole where the file can grow so, or always
// written out, for a descriptor such as standard output whose file need not
// start empty where the writing starts.
enum class Zeros { kHole, kWritten };

// A host file open for writing, empty when opened and written only at its end.
// Stored data is copied in the kernel (copy_file_range) where it can be, else
// in large blocks; either way a failure leaves in the file exactly the bytes
// in front of the one that failed.
class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(UniqueFd fd, CopyEngine& engine, Zeros zeros = Zeros::kHole)
      : fd_(std::move(fd)), engine_(engine), zeros_(zeros) {}

  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override;
  Status AppendZeros(std::int64_t count) override;
  Status Close() override;

  Status AppendBytes(std::span<const std::byte> bytes);
  int fd() const { return fd_.get(); }

 private:
  void KernelCopy(class PosixInputFile& source, std::int64_t& offset, std::int64_t& count);
  Status BlockCopy(InputFile& source, std::int64_t offset, std::int64_t count);

  UniqueFd fd_;
  CopyEngine& engine_;
  Zeros zeros_;
  std::int64_t end_ = 0;  // bytes in the file
};

// Standard output as an output file (a descriptor of its own onto it), with
// zeros written out.
Result<std::unique_ptr<PosixOutputFile>> StandardOutput(CopyEngine& engine);

}  // namespace qorun::host
