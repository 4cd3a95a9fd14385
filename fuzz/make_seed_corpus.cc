// Writes the seed corpus of a fuzzer into the directory named on the command
// line: one file per archive shape and surroundings worth starting from. By
// default the extraction fuzzer's; with --archives the archives alone, each
// once, for the library fuzzer, whose input is an archive; with --posix the
// POSIX fuzzer's.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "format/resource_writer.h"

namespace {

struct Seed {
  const char* name;
  std::string settings;
  std::string tail;
  std::string archive;
};

std::string Entry(std::string_view name, std::int32_t offset, std::int32_t size) {
  return qorun::EncodeEntry(name, offset, size);
}

// Two small stored files behind the directory.
std::string TwoFiles() {
  return qorun::EncodeHeader(2) + Entry("readme.txt", 47, 5) + Entry("LONGERNAME", 52, 3) +
         "helloabc";
}

// Entries of `size` bytes each from offset 25 on, named B0, B1, ...
std::string Repeated(int count, std::int32_t size) {
  std::string archive = qorun::EncodeHeader(static_cast<std::int16_t>(count));
  for (int i = 0; i < count; ++i) archive += Entry("B" + std::to_string(i), 25, size);
  return archive + "data";
}

// Settings byte: bit 0 write-protected disk, bit 1 full directory, bit 2 a
// read-only file EXISTS, bit 3 the user sits at the console.
std::vector<Seed> ExtractionSeeds() {
  const auto s = [](char settings) { return std::string(1, settings); };
  return {
      {"typical", s(0), " tarvo.res", TwoFiles()},
      {"interactive", s(8), " tarvo.res", qorun::EncodeHeader(1) + Entry("", 0, 0)},
      {"usage", s(0), "   ", ""},
      {"missing", s(0), " missing.res", ""},
      {"write_protected", s(1), " tarvo.res", TwoFiles()},
      {"directory_full", s(2), " tarvo.res", TwoFiles()},
      {"read_only_output", s(4), " tarvo.res", qorun::EncodeHeader(1) + Entry("exists", 0, 1)},
      {"negative_count", s(0), " t.res", qorun::EncodeHeader(-1)},
      {"cut_directory", s(0), " t.res", qorun::EncodeHeader(3) + Entry("A", 0, 1) + "CU"},
      {"self", s(0), " t.res", qorun::EncodeHeader(1) + Entry("t.RES", 0, 1)},
      {"bad_record", s(0), " t.res", qorun::EncodeHeader(1) + Entry("NEG", -1, 1)},
      {"overflow", s(0), " t.res", qorun::EncodeHeader(1) + Entry("EDGE", 0x7FFFFFFD, 5)},
      {"past_end", s(0), " t.res", qorun::EncodeHeader(1) + Entry("FAR", 1000, 100)},
      {"huge", s(0), " t.res", qorun::EncodeHeader(1) + Entry("HUGE", 0, 0x7FFFFFFF)},
      {"paths", s(0), " ..\\work\\t.res",
       qorun::EncodeHeader(2) + Entry("..\\X", 0, 1) + Entry("C:Y", 0, 1)},
      {"dot", s(0), " t.res", qorun::EncodeHeader(1) + Entry(".", 0, 1)},
      // A " written" line that reads like the start of a failure report.
      {"name_like_a_report", s(0), " t.res",
       qorun::EncodeHeader(2) + Entry(" in module", 0, 1) + Entry("", 0, 0)},
  };
}

// The three settings bytes of the POSIX fuzzer (see posix_extraction_fuzzer.cc).
std::string Around(unsigned present, unsigned choices, unsigned more) {
  return {static_cast<char>(present), static_cast<char>(choices), static_cast<char>(more)};
}

std::vector<Seed> PosixSeeds() {
  const std::string one = qorun::EncodeHeader(1) + Entry("README.TXT", 0, 5);
  const std::string link = qorun::EncodeHeader(1) + Entry("LINK", 0, 5);
  const unsigned filler = 3 << 3;  // 120 KiB behind the archive
  return {
      {"typical", Around(0xFF, 0, 0), " tarvo.res", TwoFiles()},
      {"read_only", Around(0x01, 0x08, 0), " t.res", one},
      {"link_to_a_file", Around(0, 0x10, 1), " t.res", one},
      {"dangling_link", Around(0, 0x20, 0), " t.res", link},
      {"link_to_a_link", Around(0, 0x30, 0), " t.res", link},
      {"fifo", Around(0, 0x40, 0), " t.res", link},
      {"link_to_the_archive", Around(0, 0x50, 0), " t.res", link},
      {"hard_link_to_the_archive", Around(0, 0x60, 0), " t.res", link},
      {"archive_through_a_link", Around(0, 0x10, 3), " t.res", link},
      {"subdirectory", Around(0x20, 0x80, 4), " sub\\t.res",
       qorun::EncodeHeader(1) + Entry("a", 0, 1)},
      {"kernel_copy", Around(0, 0, filler), " t.res", Repeated(1, 100000)},
      {"block_copy", Around(0, 0, filler), " ..\\t.res", Repeated(1, 100000)},
      {"full_disk", Around(0, 0, filler), " t.res", Repeated(8, 100000)},
      {"no_file_left", Around(0, 0, 0), " t.res", Repeated(70, 1)},
      {"sparse", Around(0, 0, 0), " t.res", qorun::EncodeHeader(1) + Entry("FAR", 100000, 200000)},
      {"interactive", Around(0, 0, 0x20), " t.res", qorun::EncodeHeader(1) + Entry("", 0, 0)},
      {"missing", Around(0xFF, 0x50, 0), " missing.res", ""},
  };
}

bool WriteSeed(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if ((argc != 2 && argc != 3) || (argc == 3 && mode != "--archives" && mode != "--posix")) {
    std::fprintf(stderr, "usage: make_seed_corpus [--archives | --posix] DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[argc - 1];
  const bool archives_only = mode == "--archives";
  std::set<std::string> written;
  for (const Seed& seed : mode == "--posix" ? PosixSeeds() : ExtractionSeeds()) {
    const std::string bytes =
        archives_only ? seed.archive : seed.settings + seed.tail + "\n" + seed.archive;
    if (archives_only && (bytes.empty() || !written.insert(bytes).second)) continue;
    if (!WriteSeed(directory + "/" + seed.name, bytes)) return 1;
  }
  return 0;
}
