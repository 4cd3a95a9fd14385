// What the benchmarks share: running a command and timing it, making data,
// and taking medians.
#pragma once

#include <errno.h>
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
#include <functional>
#include <string>
#include <vector>

namespace qorun::bench {

struct Measurement {
  double seconds = 0;
  long peak_rss_kib = 0;
};

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// Runs `argv` in `directory` with standard output to /dev/null, standard
// input from `input` (a descriptor, read from where it stands) or
// /dev/null, and gives how long it took from fork to exit.
inline Measurement Run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("failed: " + argv[0] + " " + argv.back());
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Writes `size` bytes of noise, the same for the same seed.
inline void WritePattern(const std::filesystem::path& path, std::uint64_t size,
                         std::uint64_t seed) {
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

// Packs `count` files F00000.DAT, F00001.DAT, ... of `size` bytes of noise
// into `archive` with `qopack`; `also` sees the files before they go.
inline void PackFiles(const std::string& qopack, const std::filesystem::path& inputs, int count,
                      std::uint64_t size, const std::filesystem::path& archive,
                      const std::function<void(const std::filesystem::path&)>& also = {}) {
  std::filesystem::create_directories(inputs);
  std::vector<std::string> create = {qopack, "create", archive.string()};
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    WritePattern(inputs / name, size, static_cast<std::uint64_t>(i) + 1);
    create.push_back(name);
  }
  Run(create, inputs);
  if (also) also(inputs);
  std::filesystem::remove_all(inputs);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// QORUN_BENCH_ROUNDS, or `fallback`.
inline int Rounds(int fallback) {
  const char* rounds = std::getenv("QORUN_BENCH_ROUNDS");
  return rounds != nullptr ? std::atoi(rounds) : fallback;
}

}  // namespace qorun::bench
