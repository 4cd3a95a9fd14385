/*
 * Mounts a tmpfs of a given size for the lifetime of an object. A failed mount does not throw: it
 * leaves the errno text in why_not_, which REQUIRE_MOUNT prints as it skips the test, so the macro
 * belongs right after the object's construction.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorun::testing {

// A small tmpfs mounted for one test.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& where, std::string_view size)
      : where_(where) {
    std::filesystem::create_directory(where_);
    const std::string options = "size=" + std::string(size);
    if (::mount("qorun-test", where_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    // MNT_DETACH lets the unmount go through even while files on it are still open.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  bool RemountReadOnly() {
    // The kernel refuses this with EBUSY while a file there is open for writing.
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string why_not_;
};

#define REQUIRE_MOUNT(file_system)                                                \
  if (!(file_system).mounted()) {                                                 \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (file_system).why_not()      \
                 << "): run as root with CAP_SYS_ADMIN to test a real full disk"; \
  }

}  // namespace qorun::testing
