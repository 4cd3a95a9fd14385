#include "extractor/entry_extraction.h"

#include <string>

#include "extractor/places.h"

namespace qorun {
namespace {

constexpr std::string_view kWrittenSuffix = " written";

// Stands in for an existing output file that refuses writing: it stays as it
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

Result<DosPath> EntryExtraction::CheckEntryName(const DirectoryEntry& entry) const {
  const std::string& name = entry.name;
  if (name.empty()) return Failure{Message::kBadFileNameOrNumber, places::kCreateOutput};
  // Stored files go into the current directory and nowhere else.
  if (name.find_first_of(":\\/") != std::string::npos) {
    return Failure{Message::kBadFileName, places::kCreateOutput};
  }
  auto path = CheckName(name, files_.Drive());
  if (!path) return path.failure().At(places::kCreateOutput);
  if (EqualLetterCaseAside(path->ToString(), resource_path_.ToString())) {
    return Failure{Message::kFileAlreadyOpen, places::kCreateOutput};
  }
  return path;
}

Status EntryExtraction::Extract(const DirectoryEntry& entry) {
  const auto path = CheckEntryName(entry);
  if (!path) return path.failure();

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
