/*
 * Plans the new archive, writes it to a replacement file and commits that, in this order; the
 * first step that fails is reported and ends the work with its exit status.
 */
#include "qopack/rebuilt_archive.h"

#include "host/replacement_file.h"
#include "qopack/error.h"

namespace qorun::qopack {

int WriteRebuiltArchive(const ResourceParts& parts, Placement placement, const std::string& archive,
                        std::ostream& errors) {
  // Runs before the replacement is created, so a layout problem ends the command without one.
  const RebuiltResource rebuilt = Rebuild(parts, placement);
  if (rebuilt.problem) {
    std::string reason = *rebuilt.problem;
    if (rebuilt.read_failure) reason += ": " + ReasonFor(*rebuilt.read_failure);
    return ReportError(errors, {archive, reason});
  }
  auto replacement = host::ReplacementFile::Create(archive);
  if (!replacement) return ReportError(errors, FileError(archive, replacement.failure()));
  if (auto written = WriteLayout(rebuilt.layout, (*replacement)->file()); !written) {
    return ReportError(errors, FileError(archive, written.failure()));
  }
  // Must follow the complete write, since this puts the new file in the archive's place.
  if (auto committed = (*replacement)->Commit(); !committed) {
    return ReportError(errors, FileError(archive, committed.failure()));
  }
  return 0;
}

}  // namespace qorun::qopack
