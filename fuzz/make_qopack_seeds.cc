// Writes the seed corpora of the manifest and edit fuzzers into the two
// directories named on the command line: manifests and edits of archives of
// every shape that the tests' generator makes.
#include <cstdio>
#include <string>

#include "format/memory_input_file.h"
#include "format/resource_parts.h"
#include "qopack/manifest.h"
#include "tests/support/archive_generator.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The manifest that unpack would write for `archive`, give or take the
// file names and digests.
std::string ManifestOf(const std::string& archive, bool digests) {
  qorun::MemoryInputFile file(archive);
  qorun::ResourceFile resource(file);
  auto parts = qorun::ReadResourceParts(resource);
  qorun::qopack::Manifest manifest{.length = parts->length, .header = parts->header};
  for (std::size_t i = 0; i < parts->entries.size(); ++i) {
    auto& entry = manifest.entries.emplace_back();
    entry.fields = parts->entries[i].fields;
    if (!parts->entries[i].data) continue;
    entry.file = "f" + std::to_string(i % 3);
    if (digests) entry.sha256 = std::string(64, 'a');
  }
  if (!parts->uncovered.empty()) manifest.uncovered_file = "uncovered.bin";
  for (const auto& run : parts->uncovered) {
    manifest.uncovered.push_back({run.position, run.bytes.size});
  }
  return qorun::qopack::ManifestText(manifest);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_qopack_seeds MANIFEST-DIR EDIT-DIR\n");
    return 2;
  }
  qorun::testing::ArchiveGenerator generator(2026);
  for (int n = 0; n < 24; ++n) {
    const std::string archive = generator.Next();
    const std::string name = "/seed" + std::to_string(n);
    // Up to four edits: add, replace @1, remove @0, rename @2.
    const std::string edits("\x00\x41\x05\x01\x01\x10\x02\x00\x00\x03\x02\x42", 12);
    const auto count = static_cast<std::size_t>(n % 5);
    if (!Write(argv[1] + name, ManifestOf(archive, n % 2 == 0)) ||
        !Write(argv[2] + name, static_cast<char>(count) + edits.substr(0, 3 * count) + archive)) {
      std::perror("make_qopack_seeds");
      return 1;
    }
  }
  return 0;
}
