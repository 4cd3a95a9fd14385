// Runs the whole extraction on arbitrary input through the real POSIX file
// services, in a scratch directory whose surroundings the input chooses, and
// checks that the host ends up exactly as the in-memory drive does for the
// same input and surroundings, and that every invariant holds.
//
// Input: three settings bytes (see Surroundings), the command tail up to the
// first '\n', then the bytes of the resource file that the tail names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/ascii.h"
#include "format/places.h"
#include "fuzz/dos_view.h"
#include "fuzz/run_invariants.h"
#include "fuzz/scratch_drive.h"
#include "host/posix_file_services.h"
#include "run/run.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace qorun::fuzzing {
namespace {

namespace fs = std::filesystem;
using testing::FakeConsole;
using testing::FakeFileServices;

// Host names of the working directory, several of which fold alike.
constexpr std::array<std::string_view, 8> kPool{
    "README.TXT", "readme.txt", "ReadMe.Txt", "longername", "LONGERNA.ME", "a", "A", "Data.Bin"};
// Names for the one special file; some are also names of the pool.
constexpr std::array<std::string_view, 4> kSpecialNames{"Link", "readme.txt", "a", "t.res"};

enum class Special {
  kNone,
  kLinkToFile,    // to ../OUT/TARGET
  kDanglingLink,  // to ../OUT/GONE
  kLinkToLink,    // to ../OUT/HOP, itself a link to TARGET
  kFifo,
  kLinkToArchive,      // a symbolic link to the resource file
  kHardLinkToArchive,  // another name of the resource file
};

// What the settings bytes choose:
// byte 0: which names of kPool exist in the working directory;
// byte 1: bits 0-2 the one of them that is read-only, if bit 3; bits 4-6 the
//         special file (Special; 7 is none); bit 7 a subdirectory "Sub";
// byte 2: bits 0-1 the special file's name (kSpecialNames); bit 2 the
//         resource file, when made, is named in lower case; bits 3-4 that many
//         40 KiB of filler bytes follow the input's archive bytes; bit 5 the
//         user sits at the console.
struct Surroundings {
  unsigned present = 0;
  std::optional<std::size_t> read_only;
  Special special = Special::kNone;
  std::string special_name;
  bool subdirectory = false;
  bool lower_case_archive = false;
  std::size_t filler = 0;
  bool interactive = false;

  explicit Surroundings(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    present = byte(0);
    if (byte(1) & 8) read_only = byte(1) & 7;
    const unsigned special_bits = (byte(1) >> 4) & 7;
    if (special_bits < 7) special = static_cast<Special>(special_bits);
    subdirectory = (byte(1) & 0x80) != 0;
    special_name = kSpecialNames[byte(2) & 3];
    lower_case_archive = (byte(2) & 4) != 0;
    filler = ((byte(2) >> 3) & 3) * 40 * 1024;
    interactive = (byte(2) & 0x20) != 0;
  }
};
constexpr std::size_t kSettingsSize = 3;

// The in-memory drive keeps its files in memory: a run that would write more
// than this is left to the in-memory fuzzer.
constexpr std::int64_t kFakeRoom = 1 << 20;

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

std::string Lower(std::string text) {
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

// Puts the resource file where `resource` leads: into the file the name
// lookup finds there (through a link), or as a new file. Gives its host
// path; nothing when the name leads to no place for a file.
std::optional<fs::path> PlaceArchive(const ScratchDrive& drive, const DosPath& resource,
                                     const std::string& archive, bool lower_case) {
  const HostView view = ViewHost(drive.root(), drive.root_path());
  const std::string key = resource.ToString();
  if (auto it = view.named.find(key); it != view.named.end()) {
    const fs::path& path = view.host_paths.at(key);
    const bool writable = it->second.kind == ViewedFile::Kind::kFile ||
                          (it->second.kind == ViewedFile::Kind::kLink && fs::exists(path));
    if (!writable) return std::nullopt;
    WriteHostFile(path, archive);
    return path;
  }
  DosPath parent = resource;
  parent.parts.pop_back();
  const auto directory = view.named.find(parent.ToString());
  if (directory == view.named.end() || directory->second.kind != ViewedFile::Kind::kDirectory) {
    return std::nullopt;
  }
  const std::string& name = resource.parts.back();
  const fs::path path = view.host_paths.at(parent.ToString()) / (lower_case ? Lower(name) : name);
  WriteHostFile(path, archive);
  return path;
}

// Makes the surroundings and the resource file; false when they cannot stand
// together (the special file would be the resource file itself).
bool MakeSurroundings(const ScratchDrive& drive, const Surroundings& s,
                      const std::optional<DosPath>& resource, const std::string& archive) {
  const fs::path work = drive.work();
  const fs::path out = drive.root() / "OUT";
  fs::create_directory(out);
  WriteHostFile(out / "TARGET", "target bytes");
  fs::create_symlink("TARGET", out / "HOP");
  if (s.subdirectory) fs::create_directory(work / "Sub");
  for (std::size_t i = 0; i < kPool.size(); ++i) {
    if ((s.present & (1u << i)) == 0 || kPool[i] == s.special_name) continue;
    WriteHostFile(work / kPool[i], "old " + std::string(kPool[i]));
    if (s.read_only == i) fs::permissions(work / kPool[i], fs::perms::owner_read);
  }
  const fs::path special = work / s.special_name;
  switch (s.special) {
    case Special::kNone:
    case Special::kLinkToArchive:
    case Special::kHardLinkToArchive:
      break;
    case Special::kLinkToFile:
      fs::create_symlink("../OUT/TARGET", special);
      break;
    case Special::kDanglingLink:
      fs::create_symlink("../OUT/GONE", special);
      break;
    case Special::kLinkToLink:
      fs::create_symlink("../OUT/HOP", special);
      break;
    case Special::kFifo:
      if (::mkfifo(special.c_str(), 0666) != 0) return false;
      break;
  }

  std::optional<fs::path> placed;
  if (resource && !archive.empty()) {
    placed = PlaceArchive(drive, *resource, archive, s.lower_case_archive);
  }
  if (s.special == Special::kLinkToArchive || s.special == Special::kHardLinkToArchive) {
    if (!placed) return true;
    if (*placed == special) return false;
    std::error_code refused;  // a hard link across file systems: no special file
    if (s.special == Special::kLinkToArchive) {
      fs::create_symlink(placed->lexically_relative(work), special);
    } else {
      fs::create_hard_link(*placed, special, refused);
    }
  }
  return true;
}

// Says on standard error where the host and the fake part, for the crash log.
void ShowDifference(const DosView& host, const DosView& fake) {
  const auto show = [](const char* side, const std::string& path, const DosView& view) {
    const auto it = view.find(path);
    if (it == view.end()) {
      std::fprintf(stderr, "  %s: nothing\n", side);
      return;
    }
    const ViewedFile& file = it->second;
    std::fprintf(stderr, "  %s: kind %d, %zu bytes%s, link to \"%s\"\n", side,
                 static_cast<int>(file.kind), file.bytes.size(),
                 file.read_only ? ", read-only" : "", file.link_to.c_str());
  };
  std::set<std::string> paths;
  for (const DosView* view : {&host, &fake}) {
    for (const auto& [path, file] : *view) paths.insert(path);
  }
  for (const std::string& path : paths) {
    const auto in_host = host.find(path);
    const auto in_fake = fake.find(path);
    if (in_host != host.end() && in_fake != fake.end() && in_host->second == in_fake->second) {
      continue;
    }
    std::fprintf(stderr, "%s differs:\n", path.c_str());
    show("host", path, host);
    show("fake", path, fake);
  }
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool AtOrBelow(const DosPath& path, const DosPath& root) {
  return path.parts.size() >= root.parts.size() &&
         std::equal(root.parts.begin(), root.parts.end(), path.parts.begin());
}

// A fake drive that holds what `before` names, with the current directory
// at WORK.
std::unique_ptr<FakeFileServices> FakeDrive(const ScratchDrive& drive, const HostView& before) {
  auto files = std::make_unique<FakeFileServices>(drive.work_parts());
  LoadFake(before, *files);
  std::int64_t used = 0;
  for (const auto& [path, file] : before.named) used += std::ssize(file.bytes);
  files->SetCapacity(used + kFakeRoom);
  return files;
}

struct Ran {
  FakeConsole console;
  ExitStatus status = ExitStatus::kSuccess;
};

void RunOn(FileServices& files, std::string_view tail, Ran& ran) {
  ran.status = Run(tail, files, ran.console);
}

// Require, with both runs' console output in the crash log.
void RequireAgreement(bool agree, const Ran& host, const Ran& fake, const char* what) {
  if (!agree) {
    std::fprintf(stderr, "host, status %d:\n%s\nfake, status %d:\n%s\n",
                 static_cast<int>(host.status), host.console.output().c_str(),
                 static_cast<int>(fake.status), fake.console.output().c_str());
  }
  Require(agree, what);
}

// Tells the fake to stop where the host's own limit stopped the run: the
// disk or its files ran out. False for any other failure.
bool StopWhereTheHostStopped(const ReportShown& report, int written, const FakeFileServices& fake,
                             const HostView& after, FakeFileServices& limited) {
  const bool at_output = written < std::ssize(fake.output_paths());
  if (report.message == Message::kDiskFull && at_output &&
      (report.place == places::kCopyStoredData || report.place == places::kZeroFillStoredData)) {
    const auto kept = after.named.find(fake.output_paths()[static_cast<std::size_t>(written)]);
    if (kept == after.named.end() || kept->second.kind != ViewedFile::Kind::kFile) return false;
    limited.FailOutput(written, Message::kDiskFull, std::ssize(kept->second.bytes));
    return true;
  }
  if (report.message == Message::kTooManyFiles && report.place == places::kCreateOutput) {
    limited.FailOutput(written, Message::kTooManyFiles);
    return true;
  }
  if (report.message == Message::kTooManyFiles && report.place == places::kOpenResource) {
    limited.FailOn(testing::FakeOperation::kCreate, Message::kTooManyFiles);
    return true;
  }
  return false;
}

}  // namespace
}  // namespace qorun::fuzzing

// Crash files go where libFuzzer would put them by default, the directory it
// was started in, also when a run crashes in the scratch directory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qorun::fuzzing::ScratchDrive::Get();
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=")) return 0;
  }
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  arguments.insert(arguments.begin() + 1, prefix.data());
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorun;
  using namespace qorun::fuzzing;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < kSettingsSize) return 0;
  const Surroundings surroundings(input.substr(0, kSettingsSize));
  const std::size_t tail_end = input.find('\n', kSettingsSize);
  if (tail_end == std::string_view::npos) return 0;
  const std::string tail(input.substr(kSettingsSize, tail_end - kSettingsSize));
  static const std::string kFiller = [] {
    std::string filler(3 * 40 * 1024, '\0');
    for (std::size_t i = 0; i < filler.size(); ++i) {
      filler[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    }
    return filler;
  }();
  const std::string archive =
      std::string(input.substr(tail_end + 1)) + kFiller.substr(0, surroundings.filler);

  const ScratchDrive& drive = ScratchDrive::Get();
  const DriveState dos{'C', drive.work_parts()};
  const auto named = CheckName(FormArgument(tail), dos);
  const auto resource = named ? std::optional(*named) : std::nullopt;
  // Nothing outside the scratch directory is ever touched.
  if (resource && !AtOrBelow(*resource, drive.root_path())) return 0;
  drive.Clear();
  if (!MakeSurroundings(drive, surroundings, resource, archive)) return 0;
  const HostView before = ViewHost(drive.root(), drive.root_path());

  // The in-memory drive first: it decides what the host must show.
  auto fake = FakeDrive(drive, before);
  std::optional<std::string> resource_bytes;
  if (resource && fake->Exists(resource->ToString())) {
    try {
      resource_bytes = fake->Bytes(resource->ToString());
    } catch (const std::out_of_range&) {  // a dangling link
    }
  }
  Ran expected{FakeConsole(surroundings.interactive)};
  RunOn(*fake, tail, expected);
  const ConsoleShape expected_shape = ParseConsole(expected.console);
  if (expected_shape.report && expected_shape.report->message == Message::kDiskFull) return 0;
  CheckRun({tail, *fake, expected.console, expected.status, resource_bytes});

  const int descriptors = OpenDescriptors();
  Ran host{FakeConsole(surroundings.interactive)};
  {
    const ScratchDrive::InWork in_work(drive);
    host::PosixFileServices files;
    Require(files.Drive().current_directory == dos.current_directory,
            "the host's working directory is the scratch drive's");
    RunOn(files, tail, host);
  }
  Require(OpenDescriptors() == descriptors, "every host file opened is closed");
  const HostView after = ViewHost(drive.root(), drive.root_path());
  Require(after.unreachable == before.unreachable,
          "host files that no DOS name reaches stay as they were");

  const FakeFileServices* agreed = fake.get();
  const Ran* agreed_run = &expected;
  std::unique_ptr<FakeFileServices> limited;
  Ran limited_run{FakeConsole(surroundings.interactive)};
  if (host.console.output() != expected.console.output()) {
    // Only a limit of the host's own (its disk full, its files used up) may
    // part the two: the fake, told to stop at the same place, must agree.
    const ConsoleShape shape = ParseConsole(host.console);
    limited = FakeDrive(drive, before);
    RequireAgreement(
        shape.written >= 0 && shape.report &&
            StopWhereTheHostStopped(*shape.report, shape.written, *fake, after, *limited),
        host, expected, "the host shows what the fake shows, but at its own limits");
    RunOn(*limited, tail, limited_run);
    CheckRun({tail, *limited, limited_run.console, limited_run.status, resource_bytes});
    RequireAgreement(host.console.output() == limited_run.console.output(), host, limited_run,
                     "the host stops where the fake stops when told to stop there");
    agreed = limited.get();
    agreed_run = &limited_run;
  }
  RequireAgreement(host.status == agreed_run->status, host, *agreed_run,
                   "the host's exit status is the fake's");
  const DosView agreed_view = ViewFake(*agreed, drive.root_path());
  if (after.named != agreed_view) ShowDifference(after.named, agreed_view);
  Require(after.named == agreed_view, "the host's files are the fake's, byte for byte");
  return 0;
}
