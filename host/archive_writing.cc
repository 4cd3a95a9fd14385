/*
 * Builds archives from host files, memory and streams without holding file contents in memory.
 * ArchiveInputs turns each input into a SourceBytes, a range within an InputFile that it owns, and
 * Rebuild lays these ranges out. WriteLayout then reads them while it fills a replacement file,
 * and Commit puts that file in the archive's place. The ranges hold plain pointers, so the
 * ArchiveInputs must live until the writing is done. Input lengths are checked again between
 * writing and committing, the last moment at which the old archive can still be kept.
 */
#include "host/archive_writing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "format/resource_writer.h"
#include "host/errno_messages.h"
#include "host/host_error.h"
#include "host/replacement_file.h"

namespace qorun::host {
namespace {

// An empty subject leaves out the "subject: " prefix, for messages that already name their files.
Error Refused(std::string_view subject, std::string_view reason,
              ErrorCode code = ErrorCode::kRefused) {
  std::string message(subject);
  if (!message.empty()) message += ": ";
  message += reason;
  return Error{code, std::move(message)};
}

// Why `refusal` stops an archive from being written, in words.
std::string RefusalText(const RebuildRefusal& refusal) {
  switch (refusal.reason) {
    case RebuildRefusal::Reason::kTooManyEntries:
      return std::to_string(refusal.count) + " entries: a resource file holds at most " +
             std::to_string(kMaxEntries);
    case RebuildRefusal::Reason::kOverflow:
      return "the data of entry " + std::to_string(refusal.entry) + " would reach offset " +
             std::to_string(layout::kReadLimit) + ", where qorun stops with \"Overflow\"";
    // Says only what was being read; WriteRebuiltArchive adds the host's failure to it.
    case RebuildRefusal::Reason::kUnreadable:
      return "reading the data of entry " + std::to_string(refusal.entry);
  }
  return {};
}

// The bytes at `data` as an input file.
class BorrowedBytes final : public InputFile {
 public:
  explicit BorrowedBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::int64_t Length() const override { return std::ssize(bytes_); }
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    // Must precede subspan, which is undefined for an offset beyond the end. Near the end the
    // count is short: offset 8 of 10 bytes with room for 4 gives 2.
    if (offset >= Length()) return std::size_t{0};
    const auto rest = bytes_.subspan(static_cast<std::size_t>(offset));
    const std::size_t count = std::min(out.size(), rest.size());
    std::copy_n(rest.begin(), count, out.begin());
    return count;
  }
  Status Close() override { return {}; }

 private:
  std::span<const std::byte> bytes_;
};

}  // namespace

// One unnamed file that holds every stream read so far, one behind another.
class ArchiveInputs::Spool final : public InputFile {
 public:
  // Makes the file in `directory`: O_TMPFILE, so that no name ever leads to
  // it and nothing is left behind whatever stops the process; where the file
  // system has none, a named file that is unlinked at once.
  static Result<std::unique_ptr<Spool>> Create(const std::string& directory) {
    UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // These errors mean that the file system or kernel does not offer O_TMPFILE; others, such as a
    // refused permission, are reported as they are.
    if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      std::string name = directory + "/.qopack-spool-XXXXXX";
      // mkostemp writes the chosen name over the X's in place, so the unlink below removes the
      // file just made.
      fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
      if (fd.valid()) ::unlink(name.c_str());
    }
    if (!fd.valid()) return LastHostFailure(HostOperation::kCreate);
    return std::unique_ptr<Spool>(new Spool(std::move(fd)));
  }

  // Reads `stream` to its end behind what the spool holds; gives where its
  // bytes start.
  Result<SourceBytes> Append(int stream) {
    // `length_` is both the end of the spool and the next write position. With 100 bytes held, a
    // stream of 70000 is given as start 100, length 70000, and the next one starts at 70100.
    const std::int64_t start = length_;
    std::array<std::byte, 1 << 16> buffer;
    while (true) {
      const ssize_t got = ::read(stream, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return LastHostFailure(HostOperation::kRead);
      if (got == 0) break;
      // pwrite may take only part of the buffer; the loop goes on with the rest, and `length_`
      // counts only what was written.
      for (ssize_t put = 0; put < got;) {
        const ssize_t wrote =
            ::pwrite(fd_.get(), buffer.data() + put, static_cast<std::size_t>(got - put), length_);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return LastHostFailure(HostOperation::kWrite);
        put += wrote;
        length_ += wrote;
      }
    }
    return SourceBytes{this, start, length_ - start};
  }

  std::int64_t Length() const override { return length_; }
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    return PositionalRead(fd_.get(), offset, out);
  }
  // Several entries may share the spool, so closing it on behalf of one must not end it for the
  // others.
  Status Close() override { return {}; }

 private:
  explicit Spool(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  std::int64_t length_ = 0;
};

// A regular host file, opened again whenever it is read after another.
class ArchiveInputs::OnDemandFile final : public InputFile {
 public:
  OnDemandFile(ArchiveInputs& inputs, std::string path, std::int64_t length)
      : inputs_(inputs), path_(std::move(path)), length_(length) {}

  std::int64_t Length() const override { return length_; }
  Result<std::size_t> ReadAt(std::int64_t offset, std::span<std::byte> out) override {
    // Opened may close another input to make room for this one, so the file is asked for at every
    // read and its pointer is not kept.
    auto opened = inputs_.Opened(*this);
    if (!opened) return opened.failure();
    return (*opened)->ReadAt(offset, out);
  }
  Status Close() override { return {}; }

  const std::string& path() const { return path_; }

 private:
  ArchiveInputs& inputs_;
  std::string path_;
  std::int64_t length_;
};

// When there is no identity to be had, as for an archive that does not exist yet, AddFile leaves
// out the comparison.
ArchiveInputs::ArchiveInputs(const std::string& archive) : archive_(archive) {
  // The archive as it is now, if there is one, so that no input is the archive.
  if (auto identity = IdentityOf(archive)) archive_identity_ = *identity;
}

// Defined here because the members' destruction needs the full definitions of Spool and
// OnDemandFile, which the header only declares.
ArchiveInputs::~ArchiveInputs() = default;

Expected<SourceBytes> ArchiveInputs::AddFile(const std::string& path, Dash dash) {
  const bool standard_input = dash == Dash::kStandardInput && path == "-";
  UniqueFd fd;
  if (standard_input) {
    // A duplicate, so that closing it leaves the process's own standard input open.
    fd = UniqueFd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  } else {
    // A FIFO is opened to wait for its writer, as any reader of it does;
    // anything else without waiting (a device may wait for ever).
    struct stat named {};
    const bool fifo = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    // A FIFO opened with O_NONBLOCK would return before any writer came, and its first read could
    // look like the end of the data. O_NOCTTY keeps a terminal named here from becoming the
    // controlling one.
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK)));
  }
  if (!fd.valid()) return HostError(errno, path);
  struct stat status {};
  // Asks the open descriptor, not the path, so the kind, identity and length all belong to the
  // file that was opened.
  if (::fstat(fd.get(), &status) != 0) return HostError(errno, path);
  if (S_ISDIR(status.st_mode)) return HostError(EISDIR, path);
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    // Made at the first stream and shared by later ones. It lies in the archive's directory, so a
    // failure to make it is reported against the archive.
    if (!spool_) {
      auto spool = Spool::Create(DirectoryOf(archive_));
      if (!spool) return FileError(archive_, spool.failure());
      spool_ = std::move(*spool);
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // With O_NONBLOCK cleared, a slow writer makes the read wait; otherwise Append would take
    // EAGAIN for a failure.
    auto read = spool_->Append(fd.get());
    if (!read) return FileError(path, read.failure());
    return *read;
  }
  if (!S_ISREG(status.st_mode))
    return Refused(path, "not a regular file", ErrorCode::kNotRegularFile);
  // Device and inode are compared, so another path or a link to the archive is recognized too.
  if (archive_identity_ && FileIdentity{status.st_dev, status.st_ino} == *archive_identity_) {
    return Refused(path, "is the archive itself");
  }
  if (standard_input) {
    // Standard input cannot be opened again by name: it stays open.
    auto held = PosixInputFile::FromDescriptor(std::move(fd));
    if (!held) return FileError(path, held.failure());
    files_.push_back(std::move(*held));
  } else {
    // Only the path and length are kept; the descriptor used for the checks ends with this call,
    // so the number of inputs is not bound by the descriptor limit.
    files_.push_back(std::make_unique<OnDemandFile>(*this, path, status.st_size));
  }
  // The pointer stays good as `files_` grows, since the vector moves the owning pointers and not
  // the files.
  return SourceBytes{files_.back().get(), 0, status.st_size};
}

SourceBytes ArchiveInputs::AddBytes(std::span<const std::byte> bytes) {
  files_.push_back(std::make_unique<BorrowedBytes>(bytes));
  return SourceBytes{files_.back().get(), 0, std::ssize(bytes)};
}

std::optional<Error> ArchiveInputs::ChangedFile() const {
  for (const auto& file : files_) {
    const auto* named = dynamic_cast<const OnDemandFile*>(file.get());
    // Borrowed bytes and a held standard input have no path to look at again. Streams are not in
    // `files_` at all.
    if (named == nullptr) continue;
    auto now = PosixInputFile::Open(named->path());
    if (!now) return FileError(named->path(), now.failure());
    if ((*now)->Length() != named->Length()) {
      return Refused(named->path(), "changed while packing", ErrorCode::kIoError);
    }
  }
  return std::nullopt;
}

Result<PosixInputFile*> ArchiveInputs::Opened(OnDemandFile& file) {
  if (open_ != &file) {
    // Cleared before the new open, so that a failure cannot leave `open_` naming a file while
    // `open_file_` is empty. The reset comes first too, which keeps at most one on-demand file
    // open here.
    open_ = nullptr;
    open_file_.reset();
    auto opened = PosixInputFile::Open(file.path());
    if (!opened) return opened.failure();
    open_file_ = std::move(*opened);
    open_ = &file;
  }
  return open_file_.get();
}

Expected<std::string> NewEntryName(std::string_view name, std::string_view subject) {
  auto stored = StoredName(name);
  if (!stored) return Refused(subject, "not a name that qorun can write (DOS 8.3 names only)");
  return std::move(*stored);
}

std::optional<Error> WriteRebuiltArchive(const ResourceParts& parts, Placement placement,
                                         const std::string& archive, const ArchiveInputs* inputs) {
  const RebuiltResource rebuilt = Rebuild(parts, placement);
  if (const auto& refusal = rebuilt.refusal) {
    const std::string text = RefusalText(*refusal);
    // An unreadable entry is a failure of the host and keeps its cause; the other reasons are
    // refusals in words alone.
    return refusal->reason == RebuildRefusal::Reason::kUnreadable
               ? FileError(archive + ": " + text, refusal->failure)
               : Refused(archive, text);
  }
  auto replacement = ReplacementFile::Create(archive);
  if (!replacement) return FileError(archive, replacement.failure());
  if (auto written = WriteLayout(rebuilt.layout, (*replacement)->file()); !written) {
    return FileError(archive, written.failure());
  }
  // Has to follow WriteLayout, which reads the inputs, and precede Commit, which replaces the old
  // archive.
  if (inputs != nullptr) {
    if (auto changed = inputs->ChangedFile()) return changed;
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return FileError(archive, committed.failure());
  }
  return std::nullopt;
}

std::optional<Error> CreateArchive(const std::string& archive,
                                   std::span<const NewArchiveFile> files, Dash dash) {
  // Every input is looked at before anything is written.
  ArchiveInputs inputs(archive);
  std::vector<NewFile> stored;
  // The values point at strings inside `files`, which outlives the map.
  std::map<std::string, const std::string*> input_of;  // stored name -> input
  for (const NewArchiveFile& file : files) {
    const std::string& label = file.path.empty() ? file.name : file.path;
    // A given name wins over the path: "docs/read.me" without a name offers "read.me".
    const std::string host_name =
        file.name.empty() ? std::filesystem::path(file.path).filename().string() : file.name;
    auto name = NewEntryName(host_name, label);
    if (!name) return name.error();
    // emplace leaves the first entry in place when the name is taken, so `it->second` is the
    // earlier input and the message can name both.
    if (const auto [it, added] = input_of.emplace(*name, &label); !added) {
      return Refused("", *it->second + " and " + label + " would both be stored as " + *name);
    }
    // The name checks come before this because AddFile may read a whole stream into the spool.
    auto data = file.path.empty() ? Expected<SourceBytes>(inputs.AddBytes(file.bytes))
                                  : inputs.AddFile(file.path, dash);
    if (!data) return data.error();
    stored.push_back({*name, *data});
  }
  return WriteRebuiltArchive(NewResourceParts(stored), Placement::kCompact, archive, &inputs);
}

Expected<std::vector<std::string>> RegularFilesIn(const std::string& directory,
                                                  Recursion recursion) {
  DIR* opened = ::opendir(directory.c_str());
  if (opened == nullptr) return HostError(errno, directory);
  // The names are collected and the directory closed before any recursion, so nested directories
  // do not each hold a descriptor.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(opened)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(opened);
  // readdir gives no fixed order. Names are sorted per directory, not as whole paths: directory
  // "a" and file "a.txt" give "a/x" before "a.txt", though '.' sorts before '/'.
  std::sort(names.begin(), names.end());
  const std::string prefix = directory.ends_with('/') ? directory : directory + '/';
  std::vector<std::string> files;
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat status {};
    // A link to a directory is not followed: it could lead back up.
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      if (recursion == Recursion::kTopLevel) continue;
      auto inner = RegularFilesIn(path, recursion);
      // A subdirectory that cannot be opened fails the whole call, whereas an entry whose lstat
      // fails is passed over.
      if (!inner) return inner.error();
      files.insert(files.end(), inner->begin(), inner->end());
    } else if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      files.push_back(path);
    }
  }
  return files;
}

// Also false when the path does not exist or cannot be examined.
bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace qorun::host
