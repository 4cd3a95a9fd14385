// Measures reading every file of the small-files archive in place, through
// libqorun and through its PhysicsFS archiver, against reading the same files
// once qorun has extracted them: open, read and close each through the
// kernel, and PhysicsFS's own directory archiver over the extracted directory.
// The ways alternate within each round, and each result is the median of the
// paired ratios of one round. Every way must read the same bytes.
//
// Usage: bench_library [DATA-DIR]    (QORUN_BENCH_ROUNDS sets the rounds)
#include <fcntl.h>
#include <physfs.h>
#include <qorun/physfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <qorun/archive.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20000;
constexpr std::size_t kFileSize = 1024;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_library: %s\n", what.c_str());
  std::exit(1);
}

// Runs `argv` in `directory` with standard output to /dev/null.
void Run(std::vector<std::string> argv, const fs::path& directory) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("failed: " + argv[0]);
}

// What a way read: the bytes of every file, in order, folded into one
// number that must be the same for every way. Word by word, so that it costs
// little beside the reading.
struct Digest {
  std::uint64_t value = 0;
  void Add(const char* bytes, std::size_t count) {
    std::uint64_t word = count;
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      value = std::rotl(value, 7) ^ word;
    }
    for (std::size_t i = count - count % 8; i < count; ++i) {
      value = std::rotl(value, 7) ^ static_cast<unsigned char>(bytes[i]);
    }
    value = std::rotl(value, 7) ^ count;
  }
};

using Way = std::function<Digest()>;

Digest ThroughLibrary(const fs::path& archive_path, const std::vector<std::string>& names) {
  auto archive = qorun::Archive::Open(archive_path.string());
  if (!archive) Die(archive.error().message);
  Digest digest;
  char buffer[kFileSize];
  for (const std::string& name : names) {
    const qorun::Entry* entry = archive->Find(name);
    if (entry == nullptr) Die(name + ": not found");
    auto read = archive->Read(*entry, 0, std::as_writable_bytes(std::span(buffer)));
    if (!read) Die(read.error().message);
    digest.Add(buffer, *read);
  }
  return digest;
}

Digest ThroughFiles(const fs::path& directory, const std::vector<std::string>& names) {
  Digest digest;
  char buffer[kFileSize];
  std::string path = directory.string() + "/";
  const std::size_t stem = path.size();
  for (const std::string& name : names) {
    path.resize(stem);
    path += name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die(path + ": cannot open");
    const ssize_t read = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (read < 0) Die(path + ": cannot read");
    digest.Add(buffer, static_cast<std::size_t>(read));
  }
  return digest;
}

// Mounts `what` (an archive or a directory), reads every file, unmounts.
Digest ThroughPhysfs(const fs::path& what, const std::vector<std::string>& names) {
  if (PHYSFS_mount(what.c_str(), "/", 1) == 0) {
    Die(what.string() + ": " + PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
  }
  Digest digest;
  char buffer[kFileSize];
  for (const std::string& name : names) {
    PHYSFS_File* file = PHYSFS_openRead(name.c_str());
    if (file == nullptr) Die(name + ": " + PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    const PHYSFS_sint64 read = PHYSFS_readBytes(file, buffer, sizeof buffer);
    PHYSFS_close(file);
    if (read < 0) Die(name + ": cannot read through PhysicsFS");
    digest.Add(buffer, static_cast<std::size_t>(read));
  }
  if (PHYSFS_unmount(what.c_str()) == 0) Die(what.string() + ": cannot unmount");
  return digest;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result {
  double ratio = 0;          // median of the rounds' first / second
  double first_seconds = 0;  // medians
  double second_seconds = 0;
};

// Runs both ways once each round, in alternating order.
Result Compare(int rounds, const Way& first, const Way& second) {
  std::vector<double> ratios, firsts, seconds;
  const Way* ways[] = {&first, &second};
  for (int round = 0; round < rounds; ++round) {
    double times[2] = {};
    Digest digests[2];
    for (int i = 0; i < 2; ++i) {
      const int which = (i + round) % 2;
      const auto start = std::chrono::steady_clock::now();
      digests[which] = (*ways[which])();
      times[which] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (digests[0].value != digests[1].value) Die("the two ways read different bytes");
    ratios.push_back(times[0] / times[1]);
    firsts.push_back(times[0]);
    seconds.push_back(times[1]);
  }
  return {Median(ratios), Median(firsts), Median(seconds)};
}

void WriteRandomFile(const fs::path& path, std::uint64_t seed) {
  std::string bytes(kFileSize, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-library-data";
  int rounds = 15;
  if (const char* value = std::getenv("QORUN_BENCH_ROUNDS")) rounds = std::atoi(value);
  fs::remove_all(data);
  fs::create_directories(data / "in");
  fs::create_directories(data / "extracted");
  std::printf("data in %s, %d rounds\n", data.c_str(), rounds);

  // The small-files archive of bench_extraction, packed by qopack and
  // extracted by qorun.
  std::vector<std::string> create = {QOPACK_BINARY, "create", (data / "small.res").string()};
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    WriteRandomFile(data / "in" / name, static_cast<std::uint64_t>(i) + 1);
    create.push_back(name);
    names.push_back(name);
  }
  Run(create, data / "in");
  fs::remove_all(data / "in");
  Run({QORUN_BINARY, "../small.res"}, data / "extracted");
  const fs::path archive = data / "small.res";
  const fs::path extracted = data / "extracted";

  if (PHYSFS_init(argv[0]) == 0 || qorun_physfs_register() == 0) {
    Die(std::string("PhysicsFS: ") + PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
  }
  const Result library = Compare(
      rounds, [&] { return ThroughLibrary(archive, names); },
      [&] { return ThroughFiles(extracted, names); });
  const Result physfs = Compare(
      rounds, [&] { return ThroughPhysfs(archive, names); },
      [&] { return ThroughPhysfs(extracted, names); });
  PHYSFS_deinit();

  std::printf("\n| case | measure | result | target |\n|---|---|---|---|\n");
  std::printf(
      "| %d x 1 KiB by name | libqorun / open+read+close of the extracted files "
      "| %.3f | <= 0.5 |\n",
      kFiles, library.ratio);
  std::printf(
      "| %d x 1 KiB by name | PhysicsFS archiver / PhysicsFS over the extracted "
      "directory | %.3f | <= 1.0 |\n",
      kFiles, physfs.ratio);
  std::printf(
      "\nmedians: libqorun %.4f s, extracted files %.4f s, "
      "PhysicsFS archiver %.4f s, PhysicsFS directory %.4f s\n",
      library.first_seconds, library.second_seconds, physfs.first_seconds, physfs.second_seconds);
  fs::remove_all(data);
  return 0;
}
