#include "run/entry_extraction.h"

#include <string>

#include "format/places.h"

namespace qorun {
namespace {

constexpr std::string_view kWrittenSuffix = " written";

// The output for an existing file that refuses writing: the file stays as it
// was, and the refusal comes only when the first byte is due.
class ReadOnlyOutput final : public OutputFile {
 public:
  Status AppendFrom(InputFile&, std::int64_t, std::int64_t) override { return Refusal(); }
  Status AppendZeros(std::int64_t) override { return Refusal(); }
  Status Close() override { return {}; }

 private:
  static Failure Refusal() { return Failure{Message::kPathFileAccessError}; }
};

}  // namespace

Result<DosPath> CheckEntryName(std::string_view name, const DriveState& drive) {
  if (name.empty()) return Failure{Message::kBadFileNameOrNumber};
  if (name.find_first_of(":\\/") != std::string_view::npos) return Failure{Message::kBadFileName};
  return CheckName(name, drive);
}

Result<std::string> EntryFileName(std::string_view name) {
  // Any directory will do: a name that stays in it is fine in every one.
  const DriveState drive{'C', {"DIR"}};
  auto path = CheckEntryName(name, drive);
  if (!path) return path.failure();
  // "." and ".." name a directory, which no file can be written over.
  if (path->parts.size() != drive.current_directory.size() + 1) {
    return Failure{Message::kPathFileAccessError};
  }
  return std::move(path->parts.back());
}

EntryOutcome CertainOutcome(const DirectoryEntry& entry) {
  auto name = EntryFileName(entry.name);
  if (!name) return {.stop = name.failure().message};
  return {.file_name = std::move(*name), .stop = StoredDataStop(entry.offset, entry.size)};
}

Status EntryExtraction::Extract(const DirectoryEntry& entry) {
  const auto path = CheckEntryName(entry.name, files_.Drive());
  if (!path) return path.failure().At(places::kCreateOutput);
  // The resource file is never written.
  if (SamePathLetterCaseAside(*path, resource_path_)) {
    return Failure{Message::kFileAlreadyOpen, places::kCreateOutput};
  }

  auto opened = files_.CreateOutput(*path, resource_.file());
  if (!opened) return opened.failure().At(places::kCreateOutput);
  std::unique_ptr<OutputFile> out = std::move(opened->file);
  if (!out) out = std::make_unique<ReadOnlyOutput>();

  const Status copied = resource_.CopyTo(*out, entry.offset, entry.size);
  const Status closed = out->Close().At(places::kCloseOutput);
  if (!copied) return copied;
  if (!closed) return closed;

  WriteLine(console_, entry.name + std::string(kWrittenSuffix));
  return {};
}

}  // namespace qorun
