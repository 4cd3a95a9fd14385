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
