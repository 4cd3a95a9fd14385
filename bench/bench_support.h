// What the benchmarks share: running a command and measuring it, making data
// with our own code, and the median of paired ratios.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

struct Measurement {
  double seconds = 0;
  long peak_rss_kib = 0;
};

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs `argv` in `directory` with standard output to /dev/null and standard
// input from `input` (a descriptor, read on from where it stands) or
// /dev/null; any exit status but 0 ends the benchmark.
inline Measurement Run(const std::vector<std::string>& argv, const fs::path& directory,
                       int input = -1) {
  std::vector<char*> args;
  std::vector<std::string> storage = argv;
  for (auto& arg : storage) args.push_back(arg.data());
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(input >= 0 ? input : null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die("failed: " + argv[0] + (argv.size() > 2 ? " " + argv[1] + " ..." : "") +
        (argv.size() > 1 ? " " + argv.back() : ""));
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// A fresh, empty directory for one extraction; the last one's files are
// removed and written back first, outside the timing.
inline fs::path FreshDirectory(const fs::path& root) {
  const fs::path dir = root / "out";
  fs::remove_all(dir);
  ::sync();
  fs::create_directory(dir);
  return dir;
}

inline void WritePattern(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto chunk = std::min<std::uint64_t>(size - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    written += chunk;
  }
  if (!out) Die("cannot write " + path.string());
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The names F00000.DAT, F00001.DAT, ... that MakeFileSet gives its files.
inline std::vector<std::string> FileSetNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    names.push_back(name);
  }
  return names;
}

// Packs `count` files of `size` bytes into `archive` with `qopack`, and a tar
// of the same when `tar` is given.
inline void MakeFileSet(const std::string& qopack, const fs::path& inputs, int count,
                        std::uint64_t size, const fs::path& archive, const fs::path* tar) {
  fs::create_directories(inputs);
  std::vector<std::string> create = {qopack, "create", archive.string()};
  const std::vector<std::string> names = FileSetNames(count);
  for (int i = 0; i < count; ++i) {
    WritePattern(inputs / names[static_cast<std::size_t>(i)], size,
                 static_cast<std::uint64_t>(i) + 1);
  }
  create.insert(create.end(), names.begin(), names.end());
  Run(create, inputs);
  if (tar != nullptr) Run({"tar", "-cf", tar->string(), "."}, inputs);
  fs::remove_all(inputs);
}

inline int RoundsFromEnvironment(int rounds) {
  if (const char* text = std::getenv("QORUN_BENCH_ROUNDS")) rounds = std::atoi(text);
  return rounds;
}

}  // namespace bench
