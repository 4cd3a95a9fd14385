#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "format/files.h"

namespace qorun {

// An input file whose bytes are held in memory: the encoded directory of an
// archive being written, or a whole archive in the tests and fuzzers.
class MemoryInputFile final : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Length() const override { return std::ssize(bytes_); }

  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    if (offset >= Length()) return std::size_t{0};
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(out.size(), bytes_.size() - start);
    std::memcpy(out.data(), bytes_.data() + start, count);
    return count;
  }

  Status Close() override { return {}; }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace qorun
