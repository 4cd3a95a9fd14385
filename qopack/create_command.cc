#include "qopack/create_command.h"

#include <filesystem>

#include "extractor/resource_writer.h"
#include "platform/posix_input_file.h"
#include "platform/replacement_file.h"
#include "qopack/report_error.h"

namespace qorun::qopack {

using platform::PosixInputFile;

int CreateArchive(const std::string& archive, const std::vector<std::string>& inputs,
                  std::ostream& errors) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = platform::IdentityOf(archive);

  // Every input is looked at before anything is written; each is opened
  // again only when its turn comes, so that any number of them can be packed.
  std::vector<PackedFile> files;
  for (const std::string& input : inputs) {
    const std::string host_name = std::filesystem::path(input).filename().string();
    const auto name = StoredName(host_name);
    if (!name)
      return ReportError(errors, input, "not a name that qorun can write (DOS 8.3 names only)");
    auto source = PosixInputFile::Open(input);
    if (!source) return ReportError(errors, input, MessageText(source.failure().message));
    if (archive_identity && (*source)->identity() == *archive_identity) {
      return ReportError(errors, input, "is the archive itself");
    }
    files.push_back({*name, (*source)->Length()});
  }
  if (auto problem = PackingProblem(files)) return ReportError(errors, archive, *problem);

  auto replacement = platform::ReplacementFile::Create(archive);
  if (!replacement) return ReportError(errors, archive, MessageText(replacement.failure().message));
  platform::PosixOutputFile& out = (*replacement)->file();

  const std::string directory = EncodeDirectory(files);
  if (auto written = out.AppendBytes(std::as_bytes(std::span(directory))); !written) {
    return ReportError(errors, archive, MessageText(written.failure().message));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto source = PosixInputFile::Open(inputs[i]);
    if (!source) return ReportError(errors, inputs[i], MessageText(source.failure().message));
    if ((*source)->Length() != files[i].size)
      return ReportError(errors, inputs[i], "changed while packing");
    if (auto copied = out.AppendFrom(**source, 0, files[i].size); !copied) {
      return ReportError(errors, archive, MessageText(copied.failure().message));
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return ReportError(errors, archive, MessageText(committed.failure().message));
  }
  return 0;
}

}  // namespace qorun::qopack
