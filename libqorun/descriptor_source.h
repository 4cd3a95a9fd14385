#pragma once

#include <memory>
#include <string>

#include "host/unique_fd.h"
#include "libqorun/source.h"

namespace qorun::library {

// The bytes of a regular host file, read with pread: any number of threads
// may read at once.
class DescriptorSource final : public Source {
 public:
  // Takes `fd` over when it is an open regular file; `label` names it in
  // errors. On failure `fd` is released again, still open.
  static Expected<std::unique_ptr<DescriptorSource>> Adopt(host::UniqueFd& fd, std::string label);

  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;

  int descriptor() const override { return fd_.get(); }
  // Gives the descriptor back; the source reads nothing after.
  int Release() { return fd_.Release(); }

 private:
  DescriptorSource(host::UniqueFd fd, std::uint64_t size, std::string label)
      : Source(size), fd_(std::move(fd)), label_(std::move(label)) {}

  host::UniqueFd fd_;
  std::string label_;
};

}  // namespace qorun::library
