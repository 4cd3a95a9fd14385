/*
 * Collects output in a string, with an optional capacity that stands in for the size of a disk.
 * Both append methods end in Append, the one place where the capacity is applied.
 */
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "run/file_services.h"

namespace qorun::testing {

// An output file that collects its bytes in memory; it can be given a
// capacity, past which it fails with "Disk full" as a full disk would.
class MemoryOutputFile final : public OutputFile {
 public:
  explicit MemoryOutputFile(std::optional<std::int64_t> capacity = std::nullopt)
      : capacity_(capacity) {}

  Status AppendFrom(InputFile& source, std::int64_t offset, std::int64_t count) override {
    std::string block;
    while (count > 0) {
      block.assign(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)), '\0');
      auto read = source.ReadAt(offset, std::as_writable_bytes(std::span(block)));
      if (!read) return read.failure();
      // The source has ended, so the rest of the count becomes zeros.
      if (*read == 0) return AppendZeros(count);
      block.resize(*read);
      if (auto status = Append(block); !status) return status;
      offset += std::ssize(block);
      count -= std::ssize(block);
    }
    return {};
  }

  Status AppendZeros(std::int64_t count) override {
    // The run is built as one string, so the count must not be negative.
    return Append(std::string(static_cast<std::size_t>(count), '\0'));
  }

  Status Close() override { return {}; }

  const std::string& bytes() const { return bytes_; }

 private:
  Status Append(const std::string& block) {
    // A block that does not fit is stored in part: with a capacity of 10 and 7 bytes held, a block
    // of 5 adds 3 and fails.
    const std::int64_t room = capacity_ ? *capacity_ - std::ssize(bytes_) : std::ssize(block);
    const auto fits =
        static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, std::ssize(block)));
    bytes_.append(block, 0, fits);
    if (fits < block.size()) return Failure{Message::kDiskFull};
    return {};
  }

  std::optional<std::int64_t> capacity_;
  std::string bytes_;
};

}  // namespace qorun::testing
