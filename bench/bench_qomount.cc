// Measures reading through a qomount mount against reading without one, in
// one run, on data that it makes itself:
//  - `cat` of a 256 MiB stored file through a fresh mount (the first read,
//    with the mount's cache empty) and again (the second read), each against
//    `cat` of the same bytes of the archive, read from its descriptor at the
//    entry's offset. The archive stays in the page cache throughout. The
//    second read is also set against `cat` of a copy of the same bytes whose
//    cache holds 4 KiB pages, as the mount's does.
//  - `ls -l` of a mount of 32767 files against `ls -l` of the directory that
//    qorun extracts from the same archive.
// Each round mounts afresh and pairs every command with its counterpart
// next to it, in an order that alternates from round to round; the results
// are the medians of the paired ratios.
//
// Usage: bench_qomount [DATA-DIR]    (QORUN_BENCH_ROUNDS sets the rounds)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "qorun/archive.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Die;
using bench::Median;
using bench::Run;

bool IsMounted(const fs::path& path) {
  struct stat inside {};
  struct stat outside {};
  return ::stat(path.c_str(), &inside) == 0 && ::stat(path.parent_path().c_str(), &outside) == 0 &&
         inside.st_dev != outside.st_dev;
}

// `qomount -f ARCHIVE AT` for the life of the object.
class Mount {
 public:
  Mount(const fs::path& archive, const fs::path& at) : at_(at) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(QOMOUNT_BINARY, QOMOUNT_BINARY, "-f", archive.c_str(), at.c_str(), nullptr);
      ::_exit(127);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsMounted(at_)) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) Die("qomount ended before mounting");
      if (std::chrono::steady_clock::now() > limit) Die("qomount did not mount in time");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~Mount() {
    Run({"fusermount3", "-u", at_.string()}, "/");
    ::waitpid(pid_, nullptr, 0);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  fs::path at_;
  pid_t pid_ = -1;
};

// cat of the stored bytes of `entry`, straight from the archive.
double CatFromArchive(const fs::path& archive, const qorun::Entry& entry) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::lseek(fd, entry.offset, SEEK_SET) != static_cast<off_t>(entry.offset)) {
    Die("cannot read the archive");
  }
  const double seconds = Run({"cat"}, "/", fd).seconds;
  ::close(fd);
  return seconds;
}

double Seconds(const std::vector<std::string>& argv) { return Run(argv, "/").seconds; }

struct FolioCensus {
  double large_share = -1;  // of the pages; negative where it cannot be told
  double mean_large_pages = 0;
};

// How the cached pages of [offset, offset + length) of `path` are held: the
// share that belongs to large folios and their mean size, from
// /proc/self/pagemap and /proc/kpageflags (root only). The file must be
// cached.
FolioCensus CountFolios(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kPage = 4096;
  constexpr std::uint64_t kCompoundHead = 1ull << 15, kCompoundTail = 1ull << 16;
  const std::uint64_t first = (offset + kPage - 1) / kPage * kPage;
  const std::uint64_t pages = (offset + length - first) / kPage;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const int flags = ::open("/proc/kpageflags", O_RDONLY | O_CLOEXEC);
  void* map =
      fd >= 0 ? ::mmap(nullptr, pages * kPage, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(first))
              : MAP_FAILED;
  FolioCensus census;
  if (map != MAP_FAILED && pagemap >= 0 && flags >= 0 && pages > 0) {
    const auto base = reinterpret_cast<std::uintptr_t>(map);
    std::uint64_t large = 0, heads = 0;
    bool readable = true;
    for (std::uint64_t i = 0; i < pages && readable; ++i) {
      const volatile char touch = static_cast<const char*>(map)[i * kPage];
      static_cast<void>(touch);
      std::uint64_t entry = 0, page_flags = 0;
      readable = ::pread(pagemap, &entry, 8, static_cast<off_t>((base / kPage + i) * 8)) == 8;
      const std::uint64_t frame = entry & ((1ull << 55) - 1);
      readable = readable && frame != 0 &&
                 ::pread(flags, &page_flags, 8, static_cast<off_t>(frame * 8)) == 8;
      if ((page_flags & (kCompoundHead | kCompoundTail)) != 0) ++large;
      if ((page_flags & kCompoundHead) != 0) ++heads;
    }
    if (readable) {
      census.large_share = static_cast<double>(large) / static_cast<double>(pages);
      census.mean_large_pages =
          heads > 0 ? static_cast<double>(large) / static_cast<double>(heads) : 0;
    }
  }
  if (map != MAP_FAILED) ::munmap(map, pages * kPage);
  for (const int open_fd : {fd, pagemap, flags}) {
    if (open_fd >= 0) ::close(open_fd);
  }
  return census;
}

// The stored bytes of `entry` into `path`, 4 KiB at a time, so that the page
// cache holds them in 4 KiB pages as it holds a FUSE file's (a file written
// or read in large blocks gets large folios, which copy out faster).
void CopyInSmallPages(const fs::path& archive, const qorun::Entry& entry, const fs::path& path) {
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  char page[4096];
  for (std::uint64_t done = 0; done < entry.stored_length; done += sizeof page) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof page, entry.stored_length - done));
    const auto at = static_cast<off_t>(static_cast<std::uint64_t>(entry.offset) + done);
    if (::pread(in, page, want, at) != static_cast<ssize_t>(want) ||
        ::write(out, page, want) != static_cast<ssize_t>(want)) {
      Die("cannot copy the stored file");
    }
  }
  ::close(in);
  ::close(out);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path d = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-qomount-data";
  const int rounds = bench::RoundsFromEnvironment(9);
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    std::printf("bench_qomount: skipped: no usable /dev/fuse\n");
    return 0;
  }
  ::close(fuse);
  fs::remove_all(d);
  fs::create_directories(d);
  std::printf("data in %s, %d rounds\nmaking the data...\n", d.c_str(), rounds);

  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr int kManyFiles = 32767;
  const fs::path big = d / "big.res", many = d / "many.res", extracted = d / "many";
  bench::MakeFileSet(QOPACK_BINARY, d / "in", 1, 256 * kMiB, big, nullptr);
  bench::MakeFileSet(QOPACK_BINARY, d / "in", kManyFiles, 64, many, nullptr);
  fs::create_directory(extracted);
  Run({QORUN_BINARY, "../many.res"}, extracted);

  auto opened = qorun::Archive::Open(big.string());
  if (!opened || opened->entries().size() != 1) Die("the big archive does not open");
  const qorun::Entry& stored = opened->entries()[0];
  const fs::path mount_point = d / "mnt";
  const std::string through_mount = (mount_point / stored.name).string();
  fs::create_directory(mount_point);
  {
    const Mount mount(many, mount_point);
    const auto listed = std::distance(fs::directory_iterator(mount_point), {});
    if (listed != kManyFiles) Die("the mount lists " + std::to_string(listed) + " files");
  }
  const fs::path small_pages = d / "small-pages.dat";
  CopyInSmallPages(big, stored, small_pages);
  // Into the page cache: the archive's bytes, the extracted directory.
  Seconds({"cat", big.string()});
  Seconds({"ls", "-l", extracted.string()});

  const FolioCensus archive_folios =
      CountFolios(big, static_cast<std::uint64_t>(stored.offset), stored.stored_length);
  const FolioCensus copy_folios = CountFolios(small_pages, 0, stored.stored_length);
  FolioCensus mount_folios;
  std::puts("measuring...");
  std::vector<double> first, second, second_to_small_pages;
  std::vector<double> archive_times, first_times, second_times, small_page_times;
  std::vector<double> listing, relisting, extracted_times, listing_times;
  for (int round = 0; round < rounds; ++round) {
    const bool archive_first = round % 2 == 0;
    {
      const Mount mount(big, mount_point);
      if (fs::file_size(through_mount) != stored.length) Die("the mounted file has another size");
      double direct = archive_first ? CatFromArchive(big, stored) : 0;
      const double cold = Seconds({"cat", through_mount});
      if (!archive_first) direct = CatFromArchive(big, stored);
      first.push_back(direct / cold);
      archive_times.push_back(direct);
      first_times.push_back(cold);
      direct = archive_first ? CatFromArchive(big, stored) : 0;
      double peer = archive_first ? Seconds({"cat", small_pages.string()}) : 0;
      const double warm = Seconds({"cat", through_mount});
      if (!archive_first) {
        peer = Seconds({"cat", small_pages.string()});
        direct = CatFromArchive(big, stored);
      }
      if (round == 0) mount_folios = CountFolios(through_mount, 0, stored.stored_length);
      second.push_back(direct / warm);
      second_to_small_pages.push_back(peer / warm);
      second_times.push_back(warm);
      small_page_times.push_back(peer);
    }
    {
      const Mount mount(many, mount_point);
      const std::vector<std::string> on_mount = {"ls", "-l", mount_point.string()};
      const std::vector<std::string> on_disk = {"ls", "-l", extracted.string()};
      double disk = archive_first ? Seconds(on_disk) : 0;
      const double cold = Seconds(on_mount);
      if (!archive_first) disk = Seconds(on_disk);
      listing.push_back(cold / disk);
      extracted_times.push_back(disk);
      listing_times.push_back(cold);
      disk = archive_first ? Seconds(on_disk) : 0;
      const double warm = Seconds(on_mount);
      if (!archive_first) disk = Seconds(on_disk);
      relisting.push_back(warm / disk);
    }
  }
  fs::remove_all(d);

  if (archive_folios.large_share >= 0) {
    std::printf(
        "\ncached in large folios: %.0f%% of the archive's stored file (%.0f pages each "
        "on average), %.0f%% of its copy in 4 KiB pages, %.0f%% of the file in the mount\n",
        100 * archive_folios.large_share, archive_folios.mean_large_pages,
        100 * copy_folios.large_share, 100 * mount_folios.large_share);
  }
  std::printf("\n| case | measure | result | target |\n|---|---|---|---|\n");
  std::printf("| cat of 256 MiB, first read | archive / mount | %.3f | >= 0.5 |\n", Median(first));
  std::printf("| cat of 256 MiB, second read | archive / mount | %.3f | >= 0.9 |\n",
              Median(second));
  std::printf("| cat of 256 MiB, second read | file in 4 KiB pages / mount | %.3f | |\n",
              Median(second_to_small_pages));
  std::printf("| ls -l of 32767 files, first listing | mount / extracted | %.3f | <= 2 |\n",
              Median(listing));
  std::printf("| ls -l of 32767 files, second listing | mount / extracted | %.3f | <= 2 |\n",
              Median(relisting));
  std::printf(
      "\nmedians: cat from the archive %.4f s, of the file in 4 KiB pages %.4f s, through the "
      "mount %.4f s first and %.4f s second; ls -l of the extracted directory %.4f s, of the "
      "mount %.4f s first\n",
      Median(archive_times), Median(small_page_times), Median(first_times), Median(second_times),
      Median(extracted_times), Median(listing_times));
  return 0;
}
