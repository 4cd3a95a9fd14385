// Writes the seed corpus of the extraction fuzzer into the directory named on
// the command line: one file per archive shape worth starting from; with
// --archives, that of the library fuzzer.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/resource_writer.h"

namespace {

struct Seed {
  const char* name;
  char settings;
  std::string tail;
  std::string archive;
};

std::string Entry(std::string_view name, std::int32_t offset, std::int32_t size) {
  return qorun::EncodeEntry(name, offset, size);
}

std::vector<Seed> Seeds() {
  const std::string two =
      qorun::EncodeHeader(2) + Entry("readme.txt", 47, 5) + Entry("LONGERNAME", 52, 3) + "helloabc";
  return {
      {"typical", 0, " tarvo.res", two},
      {"interactive", 8, " tarvo.res", qorun::EncodeHeader(1) + Entry("", 0, 0)},
      {"usage", 0, "   ", ""},
      {"missing", 0, " missing.res", ""},
      {"write_protected", 1, " tarvo.res", two},
      {"directory_full", 2, " tarvo.res", two},
      {"read_only_output", 4, " tarvo.res", qorun::EncodeHeader(1) + Entry("exists", 0, 1)},
      {"negative_count", 0, " t.res", qorun::EncodeHeader(-1)},
      {"cut_directory", 0, " t.res", qorun::EncodeHeader(3) + Entry("A", 0, 1) + "CU"},
      {"self", 0, " t.res", qorun::EncodeHeader(1) + Entry("t.RES", 0, 1)},
      {"bad_record", 0, " t.res", qorun::EncodeHeader(1) + Entry("NEG", -1, 1)},
      {"overflow", 0, " t.res", qorun::EncodeHeader(1) + Entry("EDGE", 0x7FFFFFFD, 5)},
      {"past_end", 0, " t.res", qorun::EncodeHeader(1) + Entry("FAR", 1000, 100)},
      {"huge", 0, " t.res", qorun::EncodeHeader(1) + Entry("HUGE", 0, 0x7FFFFFFF)},
      {"paths", 0, " ..\\work\\t.res",
       qorun::EncodeHeader(2) + Entry("..\\X", 0, 1) + Entry("C:Y", 0, 1)},
      {"dot", 0, " t.res", qorun::EncodeHeader(1) + Entry(".", 0, 1)},
      // A " written" line that reads like the start of a failure report.
      {"name_like_a_report", 0, " t.res",
       qorun::EncodeHeader(2) + Entry(" in module", 0, 1) + Entry("", 0, 0)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // With --archives, the archives alone, each once: the seeds of the library
  // fuzzer, whose input is an archive.
  const bool archives_only = argc == 3 && std::string_view(argv[1]) == "--archives";
  if (argc != 2 && !archives_only) {
    std::fprintf(stderr, "usage: make_seed_corpus [--archives] DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[argc - 1];
  std::set<std::string> written;
  for (const Seed& seed : Seeds()) {
    const std::string bytes = archives_only
                                  ? seed.archive
                                  : std::string(1, seed.settings) + seed.tail + "\n" + seed.archive;
    if (archives_only && (bytes.empty() || !written.insert(bytes).second)) continue;
    const std::string path = directory + "/" + seed.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
