// The floor that qorun is measured against: the least a program can do to
// extract a resource file. It reads the directory in one go, then for each
// entry creates the file, has the kernel copy the stored bytes, closes it and
// prints one line. No name rules, no checks beyond what the copy needs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::int32_t Read32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_copy ARCHIVE\n");
    return 2;
  }
  const int archive = ::open(argv[1], O_RDONLY);
  unsigned char header[2] = {};
  if (archive < 0 || ::pread(archive, header, 2, 0) != 2) return 1;
  const int count = static_cast<std::int16_t>(header[0] | header[1] << 8);
  std::vector<unsigned char> directory(static_cast<std::size_t>(count > 0 ? count : 0) * 22);
  if (::pread(archive, directory.data(), directory.size(), 3) !=
      static_cast<ssize_t>(directory.size())) {
    return 1;
  }
  for (int n = 0; n < count; ++n) {
    const unsigned char* entry = directory.data() + 22 * n;
    const std::string name(reinterpret_cast<const char*>(entry),
                           strnlen(reinterpret_cast<const char*>(entry), 12));
    loff_t offset = Read32(entry + 12);
    std::int64_t left = Read32(entry + 16);
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    while (left > 0) {
      const ssize_t copied =
          ::copy_file_range(archive, &offset, out, nullptr, static_cast<std::size_t>(left), 0);
      if (copied <= 0) return 1;
      left -= copied;
    }
    if (::close(out) != 0) return 1;
    const std::string line = name + " written\r\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
  }
  return ::close(archive) == 0 ? 0 : 1;
}
