// Measures qopack against the tools that do the same work, on data that it
// makes itself: extract against qorun on the same archives, the digests of
// list against sha256sum and rhash over the same bytes extracted, and how
// check and list grow with the number of entries and with the stored data.
// Commands alternate within each round in a rotating order, and every ratio
// is the median of the ratios of one round.
//
// Usage: bench_qopack [DATA-DIR]    (QORUN_BENCH_ROUNDS sets the rounds)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace bench;

struct Command {
  std::vector<std::string> argv;
  fs::path directory;  // where it runs; empty: a fresh, empty directory
};

// Each command once per round, in an order that rotates from round to round.
// Gives the measurements by command, then by round.
std::vector<std::vector<Measurement>> Rounds(const fs::path& data, int rounds,
                                             const std::vector<Command>& commands) {
  std::vector<std::vector<Measurement>> results(commands.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const std::size_t which = (i + static_cast<std::size_t>(round)) % commands.size();
      const Command& command = commands[which];
      results[which].push_back(
          Run(command.argv, command.directory.empty() ? FreshDirectory(data) : command.directory));
    }
  }
  return results;
}

// The median over the rounds of a's time over b's.
double RatioOf(const std::vector<Measurement>& a, const std::vector<Measurement>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i].seconds / b[i].seconds);
  return Median(ratios);
}

double MedianSeconds(const std::vector<Measurement>& runs) {
  std::vector<double> seconds;
  for (const Measurement& run : runs) seconds.push_back(run.seconds);
  return Median(seconds);
}

long PeakKib(const std::vector<Measurement>& runs) {
  long peak = 0;
  for (const Measurement& run : runs) peak = std::max(peak, run.peak_rss_kib);
  return peak;
}

std::vector<std::string> With(std::vector<std::string> argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

struct ArchiveSet {
  const char* label;
  fs::path archive;
  fs::path extracted;  // qorun's files from it
  std::vector<std::string> names;
};

void Row(const char* label, const char* measure, double result, const char* target) {
  std::printf("| %s | %s | %.3f | %s |\n", label, measure, result, target);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path d = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-qopack-data";
  const int rounds = RoundsFromEnvironment(5);
  fs::remove_all(d);
  fs::create_directories(d);
  std::printf("data in %s, %d rounds\n", d.c_str(), rounds);

  constexpr std::uint64_t kMiB = 1 << 20;
  std::puts("making the data...");
  ArchiveSet big{"big (512 MiB)", d / "big.res", d / "big", FileSetNames(1)};
  MakeFileSet(QOPACK_BINARY, d / "in", 1, 512 * kMiB, big.archive, nullptr);
  ArchiveSet small{"small (20000 x 1 KiB)", d / "small.res", d / "small", FileSetNames(20000)};
  MakeFileSet(QOPACK_BINARY, d / "in", 20000, 1024, small.archive, nullptr);
  for (const ArchiveSet* set : {&big, &small}) {
    fs::create_directories(set->extracted);
    Run({QORUN_BINARY, set->archive.string()}, set->extracted);
  }
  const fs::path tiny = d / "tiny.res";
  MakeFileSet(QOPACK_BINARY, d / "in", 1, 1024 - 25, tiny, nullptr);
  const fs::path none = d / "none.res", scale4k = d / "scale4k.res", scale32k = d / "scale32k.res";
  std::ofstream(none, std::ios::binary).write("\0\0\0", 3);  // a count of 0
  MakeFileSet(QOPACK_BINARY, d / "in", 4000, 64, scale4k, nullptr);
  MakeFileSet(QOPACK_BINARY, d / "in", 32767, 64, scale32k, nullptr);

  std::puts("measuring...");
  std::printf("\n| case | measure | result | target |\n|---|---|---|---|\n");
  std::vector<std::string> alone;
  for (const ArchiveSet* set : {&big, &small}) {
    const std::string archive = set->archive.string();
    const auto extract = Rounds(
        d, rounds, {{{QOPACK_BINARY, "extract", archive}, {}}, {{QORUN_BINARY, archive}, {}}});
    Row(set->label, "qopack extract / qorun", RatioOf(extract[0], extract[1]), "<= 1.05");
    const auto sha256 = Rounds(d, rounds,
                               {{{QOPACK_BINARY, "list", "--hash=sha256", archive}, set->extracted},
                                {With({"sha256sum"}, set->names), set->extracted}});
    Row(set->label, "qopack list --hash=sha256 / sha256sum", RatioOf(sha256[0], sha256[1]),
        "<= 1.10");
    const auto crc32 = Rounds(d, rounds,
                              {{{QOPACK_BINARY, "list", "--hash=crc32", archive}, set->extracted},
                               {With({"rhash", "--crc32"}, set->names), set->extracted}});
    Row(set->label, "qopack list --hash=crc32 / rhash --crc32", RatioOf(crc32[0], crc32[1]),
        "<= 1.10");
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: extract %.3f s (qorun %.3f s), sha256 %.3f s (sha256sum %.3f s), crc32 "
                  "%.3f s (rhash %.3f s)",
                  set->label, MedianSeconds(extract[0]), MedianSeconds(extract[1]),
                  MedianSeconds(sha256[0]), MedianSeconds(sha256[1]), MedianSeconds(crc32[0]),
                  MedianSeconds(crc32[1]));
    alone.push_back(line);
  }

  // Short runs: more rounds, and the cost of an archive of no entries (the
  // start of the process) taken off before the per-entry cost is compared.
  for (const char* command : {"check", "list"}) {
    const auto runs = Rounds(d, rounds * 4,
                             {{{QOPACK_BINARY, command, none.string()}, d},
                              {{QOPACK_BINARY, command, scale4k.string()}, d},
                              {{QOPACK_BINARY, command, scale32k.string()}, d}});
    const double start = MedianSeconds(runs[0]);
    const double per_entry_32k = (MedianSeconds(runs[2]) - start) / 32767;
    const double per_entry_4k = (MedianSeconds(runs[1]) - start) / 4000;
    const std::string label = std::string("scale, ") + command + " (32767 vs 4000 entries)";
    Row(label.c_str(), "per-entry cost ratio", per_entry_32k / per_entry_4k, "<= 1.2");
    char line[256];
    std::snprintf(line, sizeof line, "%s: none %.4f s, 4000 %.4f s, 32767 %.4f s", command, start,
                  MedianSeconds(runs[1]), MedianSeconds(runs[2]));
    alone.push_back(line);
  }

  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"check"}, {"list", "--hash=sha256"}, {"extract"}}) {
    const auto runs = Rounds(d, rounds,
                             {{With({QOPACK_BINARY}, With(command, {big.archive.string()})), {}},
                              {With({QOPACK_BINARY}, With(command, {tiny.string()})), {}}});
    const double big_mib = static_cast<double>(PeakKib(runs[0])) / 1024;
    const double tiny_mib = static_cast<double>(PeakKib(runs[1])) / 1024;
    std::string measure = "peak RSS of qopack";
    for (const std::string& word : command) measure += " " + word;
    std::printf("| memory | %s, 512 MiB vs 1 KiB archive | %.1f vs %.1f MiB | within 1 MiB |\n",
                measure.c_str(), big_mib, tiny_mib);
  }

  std::puts("\nmedian times:");
  for (const std::string& line : alone) std::printf("  %s\n", line.c_str());
  fs::remove_all(d);
  return 0;
}
