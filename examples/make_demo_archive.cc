// Writes a small resource file for the demo: a few text files of our own.
#include <cstdio>
#include <string>
#include <vector>

#include "extractor/resource_file.h"
#include "extractor/resource_writer.h"

namespace {

struct DemoFile {
  const char* name;
  std::string text;
};

// The palette passes its length of 12 because its text starts with a NUL byte: built from the
// literal alone, the string would come out empty.
std::vector<DemoFile> DemoFiles() {
  return {
      {"readme.txt",
       "This archive was made for qorun's demo.\r\n"
       "Every file in it is extracted into the current directory.\r\n"},
      {"LEVEL01.MAP",
       "########\r\n"
       "#..@...#\r\n"
       "#....$.#\r\n"
       "########\r\n"},
      {"palette.pal", std::string("\x00\x00\x00\x3f\x3f\x3f\x3f\x00\x00\x00\x3f\x00", 12)},
      {"CREDITS", "Made with our own code.\r\n"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_archive OUTPUT\n");
    return 2;
  }
  const auto files = DemoFiles();
  const auto count = static_cast<std::int16_t>(files.size());
  std::string archive = qorun::EncodeHeader(count);
  // Stored data starts right behind the directory: four files give 3 + 4 * 22 = 91. The first text
  // is 100 bytes long, so the second entry gets offset 191.
  std::int64_t offset = qorun::layout::EntryOffset(count);
  for (const DemoFile& file : files) {
    archive += qorun::EncodeEntry(file.name, static_cast<std::int32_t>(offset),
                                  static_cast<std::int32_t>(file.text.size()));
    offset += std::ssize(file.text);
  }
  // The texts must follow in the order of the entries, or the offsets encoded above point at the
  // wrong bytes.
  for (const DemoFile& file : files) archive += file.text;

  std::FILE* out = std::fopen(argv[1], "wb");
  // Buffered bytes may reach the file only in fclose, so its failure counts too.
  if (out == nullptr || std::fwrite(archive.data(), 1, archive.size(), out) != archive.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
