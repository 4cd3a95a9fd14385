#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorun::testing {

// Why this machine cannot mount FUSE file systems, or nothing when it can.
std::optional<std::string> FuseUnavailable();

// Whether QORUN_REQUIRE_FUSE=1 says that the mount tests must run here.
bool FuseRequired();

// Skips the test where FUSE is unavailable and says why; a failure instead
// where QORUN_REQUIRE_FUSE=1, so that CI cannot pass on skipped mounts.
#define QORUN_SKIP_WITHOUT_FUSE()                                     \
  do {                                                                \
    if (auto qorun_no_fuse = ::qorun::testing::FuseUnavailable()) {   \
      if (::qorun::testing::FuseRequired()) FAIL() << *qorun_no_fuse; \
      GTEST_SKIP() << *qorun_no_fuse;                                 \
    }                                                                 \
  } while (false)

// Whether a file system is mounted at `path` (as /proc/self/mountinfo says,
// so a mount whose daemon is dead counts too).
bool IsMountPoint(const std::filesystem::path& path);

// Polls `done` until it holds or `limit` passes; gives whether it held.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// A qomount daemon in the foreground (-f) serving an archive on a mount
// point. Whatever way the test ends, the destructor unmounts with
// `fusermount3 -u -z` and then ends the daemon by its PID.
class QomountDaemon {
 public:
  // Starts `qomount -f ARCHIVE MOUNT_POINT EXTRA...` with standard error
  // into `log`, and waits until the mount is there or the daemon has ended.
  QomountDaemon(const std::filesystem::path& archive, const std::filesystem::path& mount_point,
                const std::filesystem::path& log, const std::vector<std::string>& extra = {});
  ~QomountDaemon();
  QomountDaemon(const QomountDaemon&) = delete;
  QomountDaemon& operator=(const QomountDaemon&) = delete;

  // Whether the mount came up.
  bool mounted() const { return mounted_; }
  pid_t pid() const { return pid_; }
  // What the daemon wrote on standard error so far.
  std::string errors() const;

  // Waits for the daemon to end; its exit status, or nothing when it did not
  // end in time or a signal ended it.
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::filesystem::path mount_point_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::optional<int> exit_status_;
  bool ended_ = false;
};

// Runs `fusermount3 -u [-z] PATH`; gives whether it succeeded.
bool Unmount(const std::filesystem::path& path, bool lazy = false);

std::filesystem::path QomountBinary();

}  // namespace qorun::testing
