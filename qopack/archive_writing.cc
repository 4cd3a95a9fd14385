/*
 * Turns the parts of an archive into a file on disk and puts what stops this into words.
 * WriteRebuiltArchive computes the layout first, so a refusal is reported before a replacement
 * file is created. It then writes the replacement, looks at the kept source files again and
 * commits as the last step; each earlier return leaves without a commit.
 */
#include "qopack/archive_writing.h"

#include "format/resource_writer.h"
#include "host/host_error.h"
#include "host/posix_input_file.h"
#include "host/replacement_file.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

// Why `refusal` stops an archive from being written, in words.
std::string RefusalText(const RebuildRefusal& refusal) {
  switch (refusal.reason) {
    case RebuildRefusal::Reason::kTooManyEntries:
      return std::to_string(refusal.count) + " entries: a resource file holds at most " +
             std::to_string(kMaxEntries);
    case RebuildRefusal::Reason::kOverflow:
      return "the data of entry " + std::to_string(refusal.entry) + " would reach offset " +
             std::to_string(layout::kReadLimit) + ", where qorun stops with \"Overflow\"";
    // Says only what was being done; the caller passes it to FileError along with the failure that
    // tells why.
    case RebuildRefusal::Reason::kUnreadable:
      return "reading the data of entry " + std::to_string(refusal.entry);
  }
  return {};
}

}  // namespace

Expected<std::string> NewEntryName(std::string_view name, std::string_view subject) {
  auto stored = StoredName(name);
  if (!stored) return Refused(subject, "not a name that qorun can write (DOS 8.3 names only)");
  return std::move(*stored);
}

int WriteRebuiltArchive(const ResourceParts& parts, Placement placement, const std::string& archive,
                        std::ostream& errors, std::span<const KeptLength> kept) {
  const RebuiltResource rebuilt = Rebuild(parts, placement);
  if (const auto& refusal = rebuilt.refusal) {
    const std::string text = RefusalText(*refusal);
    // An unreadable source is a failure of the host and keeps its cause, with a subject such as
    // "a.res: reading the data of entry 3"; the other reasons are limits of the format and have no
    // failure to add.
    return ReportError(errors, refusal->reason == RebuildRefusal::Reason::kUnreadable
                                   ? host::FileError(archive + ": " + text, refusal->failure)
                                   : Refused(archive, text));
  }
  auto replacement = host::ReplacementFile::Create(archive);
  if (!replacement) return ReportError(errors, host::FileError(archive, replacement.failure()));
  if (auto written = WriteLayout(rebuilt.layout, (*replacement)->file()); !written) {
    return ReportError(errors, host::FileError(archive, written.failure()));
  }
  // Has to follow WriteLayout: a length compared earlier would miss a change made during the
  // write. Opening by path again also notices a file that has since been removed. Only lengths are
  // compared.
  for (const KeptLength& source : kept) {
    auto now = host::PosixInputFile::Open(source.path);
    if (!now) return ReportError(errors, host::FileError(source.path, now.failure()));
    if ((*now)->Length() != source.length) {
      return ReportError(errors,
                         Refused(source.path, "changed while packing", ErrorCode::kIoError));
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return ReportError(errors, host::FileError(archive, committed.failure()));
  }
  return 0;
}

}  // namespace qorun::qopack
