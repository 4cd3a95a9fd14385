#include "qorun/archive.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "format/resource_file.h"
#include "host/host_error.h"
#include "host/unique_fd.h"
#include "libqorun/descriptor_source.h"
#include "libqorun/directory.h"

namespace qorun {

namespace {

Error OutOfMemory() { return Error{ErrorCode::kOutOfMemory, "out of memory"}; }

Expected<library::Directory> Load(const ByteSource& source) {
  try {
    return library::ReadDirectory(source);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

// The bytes `offset` on of the source into `out`, as many as it holds there.
Expected<std::size_t> ReadFully(const ByteSource& source, std::uint64_t offset,
                                std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto read = source.ReadAt(offset + filled, out.subspan(filled));
    if (!read) return read.error();
    if (*read == 0) break;
    filled += *read;
  }
  return filled;
}

std::string DescriptorLabel(int fd) { return "descriptor " + std::to_string(fd); }

}  // namespace

struct Archive::State {
  std::unique_ptr<ByteSource> source;
  int descriptor = -1;
  std::uint64_t file_size = 0;
  library::Directory directory;
};

ByteSource::~ByteSource() = default;

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Expected<Archive> Archive::Assemble(std::unique_ptr<ByteSource>& source, int descriptor) {
  auto directory = Load(*source);
  if (!directory) return directory.error();
  try {
    const std::uint64_t size = source->size();
    return Archive(std::unique_ptr<State>(
        new State{std::move(source), descriptor, size, std::move(*directory)}));
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

Expected<Archive> Archive::FromSource(std::unique_ptr<ByteSource> source) {
  if (!source) return Error{ErrorCode::kInvalidArgument, "no byte source"};
  return Assemble(source, -1);
}

Expected<Archive> Archive::FromDescriptor(int fd) {
  if (fd < 0) return host::HostError(EBADF, DescriptorLabel(fd));
  host::UniqueFd owned(fd);
  auto adopted = library::DescriptorSource::Adopt(owned, DescriptorLabel(fd));
  owned.Release();  // the source's now, or still the caller's
  if (!adopted) return adopted.error();
  library::DescriptorSource* descriptor_source = adopted->get();
  std::unique_ptr<ByteSource> source = std::move(*adopted);
  auto archive = Assemble(source, fd);
  if (!archive) descriptor_source->Release();
  return archive;
}

Expected<Archive> Archive::Open(const std::string& path) {
  // O_NONBLOCK: a FIFO is refused, not waited on.
  host::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return host::HostError(errno, path);
  const int descriptor = fd.get();
  auto adopted = library::DescriptorSource::Adopt(fd, path);
  if (!adopted) return adopted.error();
  std::unique_ptr<ByteSource> source = std::move(*adopted);
  return Assemble(source, descriptor);
}

std::span<const Entry> Archive::entries() const { return state_->directory.entries; }

std::span<const Entry> Archive::directory() const { return state_->directory.directory; }

const Stop* Archive::stop() const {
  return state_->directory.stop ? &*state_->directory.stop : nullptr;
}

const Entry* Archive::Find(std::string_view name) const {
  const auto& entries = state_->directory.entries;
  auto lookup = [&](std::string_view created) -> const Entry* {
    const auto found = std::lower_bound(
        state_->directory.by_name.begin(), state_->directory.by_name.end(), created,
        [&](std::size_t position, std::string_view key) { return entries[position].name < key; });
    if (found == state_->directory.by_name.end() || entries[*found].name != created) return nullptr;
    return &entries[*found];
  };
  // Names that need no folding skip the name rules.
  if (const Entry* entry = lookup(name)) return entry;
  try {
    const auto created = library::CreatedName(name);
    return created ? lookup(*created) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Expected<std::size_t> Archive::Read(const Entry& entry, std::uint64_t offset,
                                    std::span<std::byte> out) const {
  const auto& directory = state_->directory.directory;
  if (entry.index >= directory.size()) {
    return Error{ErrorCode::kNoSuchEntry, "no entry " + std::to_string(entry.index)};
  }
  const Entry& own = directory[entry.index];
  if (offset >= own.length) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), own.length - offset));
  if (count == 0) return 0;
  std::size_t filled = 0;
  if (offset < own.stored_length) {
    const auto stored =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, own.stored_length - offset));
    auto read = ReadFully(*state_->source, static_cast<std::uint64_t>(own.offset) + offset,
                          out.first(stored));
    if (!read) return read.error();
    filled = *read;  // short only when the file has shrunk: the rest reads as zeros
  }
  std::memset(out.data() + filled, 0, count - filled);
  return count;
}

std::uint64_t Archive::file_size() const { return state_->file_size; }

bool Archive::whole() const {
  const auto& directory = state_->directory;
  const auto directory_end =
      static_cast<std::uint64_t>(layout::EntryOffset(static_cast<int>(directory.directory.size())));
  return directory_end <= state_->file_size && !directory.stop &&
         std::all_of(directory.entries.begin(), directory.entries.end(),
                     [](const Entry& entry) { return entry.stored_length == entry.length; });
}

int Archive::descriptor() const { return state_->descriptor; }

}  // namespace qorun
