// Measures qorun against the in-kernel floor and against tar, on data that it
// makes itself. Commands alternate within each round, and every result is the
// median of the paired ratios of one round, so that a noisy machine moves
// both sides of a ratio alike.
//
// Usage: bench_extraction [DATA-DIR]    (QORUN_BENCH_ROUNDS sets the rounds)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace bench;

// What the comparisons share: the directory that holds the archives and the output, and how many
// rounds each comparison runs.
struct Setup {
  fs::path data;
  int rounds = 5;
};

// Fills in qopack as the packer. A null `tar` is for sets that are never compared with tar.
void MakeFileSet(const fs::path& inputs, int count, std::uint64_t size, const fs::path& archive,
                 const fs::path* tar) {
  // The qualification is needed: inside this namespace the wrapper hides bench's function of the
  // same name.
  bench::MakeFileSet(QOPACK_BINARY, inputs, count, size, archive, tar);
}

// Owner, permissions and modification times are not restored from the archive, which leaves tar
// mainly the writing of the files. `-xf` has to stay last, because the archive path that Tar()
// appends is its argument.
const std::vector<std::string> kTarExtract = {"tar", "--no-same-owner", "--no-same-permissions",
                                              "-m", "-xf"};

std::vector<std::string> Tar(const fs::path& tar) {
  auto argv = kTarExtract;
  argv.push_back(tar.string());
  return argv;
}

// Medians over the rounds, except the peak, which is the highest of all rounds. `to_tar` is 0 when
// tar did not run.
struct Comparison {
  double to_floor = 0;
  double to_tar = 0;
  double qorun_seconds = 0;
  long qorun_peak_rss_kib = 0;
};

// Runs qorun, the floor and (when given) tar once each round, in an order
// that rotates from round to round so that no command always follows another
// one's clean-up.
Comparison Compare(const Setup& setup, const fs::path& archive, const fs::path& floor_archive,
                   const fs::path* tar) {
  // The positions are fixed: 0 is qorun, 1 the floor and 2, if present, tar. The ratios below rely
  // on this order.
  std::vector<std::vector<std::string>> commands = {{QORUN_BINARY, archive.string()},
                                                    {FLOOR_BINARY, floor_archive.string()}};
  if (tar != nullptr) commands.push_back(Tar(*tar));
  std::vector<double> to_floor, to_tar, qorun_times;
  long peak = 0;
  for (int round = 0; round < setup.rounds; ++round) {
    std::vector<Measurement> results(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // With three commands, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0. Storing by `which`
      // keeps each result at its command's position whatever the order.
      const std::size_t which = (i + static_cast<std::size_t>(round)) % commands.size();
      // The directory is prepared while the arguments are evaluated, before Run starts, so its
      // cost stays out of the measurement.
      results[which] = Run(commands[which], FreshDirectory(setup.data));
    }
    // Both times come from the same round; below 1 means that qorun was faster.
    to_floor.push_back(results[0].seconds / results[1].seconds);
    if (tar != nullptr) to_tar.push_back(results[0].seconds / results[2].seconds);
    qorun_times.push_back(results[0].seconds);
    peak = std::max(peak, results[0].peak_rss_kib);
  }
  return {Median(to_floor), tar ? Median(to_tar) : 0, Median(qorun_times), peak};
}

void CheckZeros(const fs::path& file, std::uint64_t size) {
  if (fs::file_size(file) != size) Die("zero-fill output has the wrong size");
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(1 << 20);
  // A short last block makes read() fail but leaves gcount() above 0, so the tail is still
  // checked. The next read gets nothing and ends the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    // Only the bytes just read count; after a short read the rest of the block is left from the
    // one before.
    if (std::any_of(block.begin(), block.begin() + in.gcount(), [](char c) { return c != 0; })) {
      Die("zero-fill output holds a byte that is not zero");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  setup.data = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-data";
  setup.rounds = RoundsFromEnvironment(setup.rounds);
  // Deletes whatever the directory held, also when it was named on the command line; it is deleted
  // again at the end.
  fs::remove_all(setup.data);
  fs::create_directories(setup.data);
  const fs::path& d = setup.data;
  std::printf("data in %s, %d rounds\n", d.c_str(), setup.rounds);

  constexpr std::uint64_t kMiB = 1 << 20;
  std::puts("making the data...");
  const fs::path big = d / "big.res", big_tar = d / "big.tar";
  MakeFileSet(d / "in", 1, 512 * kMiB, big, &big_tar);
  const fs::path small = d / "small.res", small_tar = d / "small.tar";
  MakeFileSet(d / "in", 20000, 1024, small, &small_tar);
  const fs::path scale_large = d / "scale32k.res", scale_small = d / "scale4k.res";
  MakeFileSet(d / "in", 32767, 64, scale_large, nullptr);
  MakeFileSet(d / "in", 4000, 64, scale_small, nullptr);
  const fs::path tiny = d / "tiny.res";
  // A header of 25 bytes for one entry and 999 bytes of data make an archive of exactly 1024
  // bytes.
  MakeFileSet(d / "in", 1, 1024 - 25, tiny, nullptr);
  // Zero fill: one entry of 1 GiB whose data lie beyond the end of the file;
  // the floor copies 1 GiB of stored zeros.
  const fs::path zero_fill = d / "zerofill.res", zero_data = d / "zerodata.res";
  {
    std::ofstream out(zero_fill, std::ios::binary);
    const char entry[25] = {
        1, 0, 0, 'Z', 'E', 'R',  'O', 'S', 0, 0,    0, 0, 0,
        0, 0, 0, 0,   0,   0x10, 0,   0,   0, 0x40, 0, 0};  // offset 1 MiB, size 1 GiB
    out.write(entry, sizeof entry);
    fs::create_directories(d / "in");
    { std::ofstream(d / "in" / "ZEROS", std::ios::binary); }
    // Growing the empty file fills it with zeros without writing 1 GiB from here.
    fs::resize_file(d / "in" / "ZEROS", 1024 * kMiB);
    // Runs inside the input directory so that the bare name ZEROS finds the file.
    Run({QOPACK_BINARY, "create", zero_data.string(), "ZEROS"}, d / "in");
    fs::remove_all(d / "in");
  }

  std::puts("measuring...");
  const Comparison big_result = Compare(setup, big, big, &big_tar);
  const Comparison small_result = Compare(setup, small, small, &small_tar);
  // The only case where qorun and the floor read different archives.
  const Comparison zero_result = Compare(setup, zero_fill, zero_data, nullptr);
  {
    const fs::path out = FreshDirectory(d);
    // A separate run, so that reading back 1 GiB does not disturb the timed rounds.
    Run({QORUN_BINARY, zero_fill.string()}, out);
    CheckZeros(out / "ZEROS", 1024 * kMiB);
  }
  std::vector<double> scale;
  long tiny_peak = 0;
  for (int round = 0; round < setup.rounds; ++round) {
    const double large = Run({QORUN_BINARY, scale_large.string()}, FreshDirectory(d)).seconds;
    const double small_dir = Run({QORUN_BINARY, scale_small.string()}, FreshDirectory(d)).seconds;
    // Time per entry in the large archive over that in the small one. For example, 0.65534 s /
    // 32767 and 0.08 s / 4000 are both 20 microseconds, which gives 1.0: the cost grows linearly.
    scale.push_back((large / 32767) / (small_dir / 4000));
    tiny_peak =
        std::max(tiny_peak, Run({QORUN_BINARY, tiny.string()}, FreshDirectory(d)).peak_rss_kib);
  }
  fs::remove_all(d / "out");

  std::printf("\n| case | measure | result | target |\n|---|---|---|---|\n");
  std::printf("| big (512 MiB) | qorun / floor | %.3f | <= 1.05 |\n", big_result.to_floor);
  std::printf("| big (512 MiB) | qorun / tar | %.3f | < 1.0 |\n", big_result.to_tar);
  std::printf("| small (20000 x 1 KiB) | qorun / floor | %.3f | <= 1.10 |\n",
              small_result.to_floor);
  std::printf("| small (20000 x 1 KiB) | qorun / tar | %.3f | <= 1.0 |\n", small_result.to_tar);
  std::printf("| scale (32767 vs 4000 entries) | per-entry cost ratio | %.3f | <= 1.2 |\n",
              Median(scale));
  std::printf("| zero-fill (1 GiB) | qorun / floor writing 1 GiB | %.3f | <= 1.05 |\n",
              zero_result.to_floor);
  std::printf("| memory | peak RSS, 512 MiB archive | %.1f MiB | < 8 MiB |\n",
              static_cast<double>(big_result.qorun_peak_rss_kib) / 1024);
  std::printf("| memory | peak RSS, 1 KiB archive | %.1f MiB | < 8 MiB, within 1 MiB |\n",
              static_cast<double>(tiny_peak) / 1024);
  std::printf("\nqorun alone: big %.3f s, small %.3f s, zero-fill %.3f s (medians)\n",
              big_result.qorun_seconds, small_result.qorun_seconds, zero_result.qorun_seconds);
  fs::remove_all(d);
  return 0;
}
