/*
 * Sets up one directory per process for the runs and takes it down at exit. The constructor makes
 * the root, then WORK inside it, then tries to mount a small tmpfs over WORK; if that fails, WORK
 * stays an ordinary directory and the reason goes to stderr. InWork moves the process into WORK
 * and back, and Clear empties the tree while keeping WORK itself.
 */
#include "fuzz/scratch_drive.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace qorun::fuzzing {
namespace {

namespace fs = std::filesystem;

// Small enough that a few entries fill it, in bytes and in files alike.
constexpr const char* kTmpfsOptions = "size=512k,nr_inodes=64,mode=0755";

// Mounts the tmpfs where only this process sees it; the reason why not
// otherwise.
std::string MountPrivateTmpfs(const fs::path& where) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Without this step a mount tree shared with the parent namespace would pass the tmpfs on to
    // it.
    return std::string("private mounts: ") + std::strerror(errno);
  }
  if (::mount("qorun-fuzz", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kTmpfsOptions) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

ScratchDrive& ScratchDrive::Get() {
  // A heap object behind a static pointer has no destructor run at exit, so the handler below does
  // the cleaning up.
  static ScratchDrive* drive = [] {
    auto* made = new ScratchDrive();
    std::atexit([] {
      ScratchDrive& scratch = Get();
      std::error_code ignored;
      // The unmount comes first because a mount point cannot be removed; MNT_DETACH works even
      // while something still uses it.
      if (scratch.mounted_) ::umount2(scratch.work().c_str(), MNT_DETACH);
      fs::remove_all(scratch.root_, ignored);
    });
    return made;
  }();
  return *drive;
}

ScratchDrive::ScratchDrive() {
  std::string pattern = (fs::temp_directory_path() / "qorun-fuzz.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  // As the working directory will spell it.
  root_ = fs::canonical(pattern);
  fs::create_directory(work());
  const std::string why_not = MountPrivateTmpfs(work());
  mounted_ = why_not.empty();
  // relative_path drops the leading slash, so /tmp/x gives the parts "tmp" and "x".
  for (const auto& part : root_.relative_path()) root_path_.parts.push_back(part.string());
  const std::string on = mounted_ ? std::string("a tmpfs of its own, ") + kTmpfsOptions
                                  : "the disk (no tmpfs: " + why_not + ")";
  std::fprintf(stderr, "qorun_posix_fuzzer: runs in %s, on %s\n", work().c_str(), on.c_str());
}

// Keeps the previous directory as a descriptor, so the way back does not depend on its name.
ScratchDrive::InWork::InWork(const ScratchDrive& drive)
    : previous_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || ::chdir(drive.work().c_str()) != 0) {
    std::perror("qorun_posix_fuzzer: working directory");
    std::abort();
  }
}

ScratchDrive::InWork::~InWork() {
  if (::fchdir(previous_) != 0) std::abort();
  ::close(previous_);
}

std::vector<std::string> ScratchDrive::work_parts() const {
  std::vector<std::string> parts = root_path_.parts;
  parts.push_back("WORK");
  return parts;
}

void ScratchDrive::Clear() const {
  // The first pass spares WORK, which may be a mount point, and the second empties it.
  for (const fs::path& directory : {root_, work()}) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path() != work()) fs::remove_all(entry.path());
    }
  }
}

}  // namespace qorun::fuzzing
