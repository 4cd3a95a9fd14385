// Lists the files of a resource file as qorun would extract them, or writes
// one of them to standard output:
//   show_entries tarvo.res
//   show_entries tarvo.res title.pcx > TITLE.PCX
#include <array>
#include <cstdio>
#include <qorun/archive.hpp>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: show_entries ARCHIVE [NAME]\n");
    return 2;
  }
  auto archive = qorun::Archive::Open(argv[1]);
  if (!archive) {
    std::fprintf(stderr, "show_entries: %s\n", archive.error().message.c_str());
    return 1;
  }

  if (argc == 2) {
    for (const qorun::Entry& entry : archive->entries()) {
      std::printf("%-12s %10llu\n", entry.name.data(),
                  static_cast<unsigned long long>(entry.length));
    }
    if (const qorun::Stop* stop = archive->stop()) {
      std::printf("qorun stops at entry %zu: %s\n", stop->index, stop->message.data());
    }
    return 0;
  }

  const qorun::Entry* entry = archive->Find(argv[2]);
  if (entry == nullptr) {
    std::fprintf(stderr, "show_entries: %s: not in the archive\n", argv[2]);
    return 1;
  }
  std::array<std::byte, 65536> buffer;
  for (std::uint64_t offset = 0;;) {
    auto read = archive->Read(*entry, offset, buffer);
    if (!read) {
      std::fprintf(stderr, "show_entries: %s\n", read.error().message.c_str());
      return 1;
    }
    if (*read == 0) return 0;
    std::fwrite(buffer.data(), 1, *read, stdout);
    offset += *read;
  }
}
