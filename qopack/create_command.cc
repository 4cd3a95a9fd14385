#include "qopack/create_command.h"

#include <filesystem>
#include <memory>

#include "extractor/resource_writer.h"
#include "platform/posix_input_file.h"
#include "platform/replacement_file.h"

namespace qorun::qopack {
namespace {

using platform::PosixInputFile;

int Fail(std::ostream& errors, const std::string& what, std::string_view why) {
  errors << "qopack: " << what << ": " << why << '\n';
  return 1;
}

}  // namespace

int CreateArchive(const std::string& archive, const std::vector<std::string>& inputs,
                  std::ostream& errors) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = platform::IdentityOf(archive);

  std::vector<std::unique_ptr<PosixInputFile>> sources;
  std::vector<PackedFile> files;
  for (const std::string& input : inputs) {
    const std::string host_name = std::filesystem::path(input).filename().string();
    const auto name = StoredName(host_name);
    if (!name) return Fail(errors, input, "not a name that qorun can write (DOS 8.3 names only)");
    auto source = PosixInputFile::Open(input);
    if (!source) return Fail(errors, input, MessageText(source.failure().message));
    if (archive_identity && (*source)->identity() == *archive_identity) {
      return Fail(errors, input, "is the archive itself");
    }
    files.push_back({*name, (*source)->Length()});
    sources.push_back(std::move(*source));
  }
  if (auto problem = PackingProblem(files)) return Fail(errors, archive, *problem);

  auto replacement = platform::ReplacementFile::Create(archive);
  if (!replacement) return Fail(errors, archive, MessageText(replacement.failure().message));
  platform::PosixOutputFile& out = (*replacement)->file();

  const std::string directory = EncodeDirectory(files);
  if (auto written = out.AppendBytes(std::as_bytes(std::span(directory))); !written) {
    return Fail(errors, archive, MessageText(written.failure().message));
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (auto copied = out.AppendFrom(*sources[i], 0, files[i].size); !copied) {
      return Fail(errors, archive, MessageText(copied.failure().message));
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return Fail(errors, archive, MessageText(committed.failure().message));
  }
  return 0;
}

}  // namespace qorun::qopack
