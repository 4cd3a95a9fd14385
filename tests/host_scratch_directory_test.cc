// The scratch directory: a file a library writes by name, read by descriptor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "host/scratch_directory.h"
#include "tests/support/temp_dir.h"

namespace qorun::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// TMPDIR pointed at a test's own directory, and put back after.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the setenv that follows may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TempDir temporary_;
  // Stays empty if TMPDIR was not set, so that TearDown removes the variable instead of leaving it
  // with a value it did not have.
  std::optional<std::string> old_;
};

TEST_F(ScratchDirectoryTest, IsPrivateAndGoesWithItsFilesWhileAnOpenFileReadsOn) {
  // Declared outside the block so that the open file outlives the scratch directory.
  std::unique_ptr<PosixInputFile> file;
  std::string path;
  {
    auto scratch = ScratchDirectory::Create("qoview");
    ASSERT_TRUE(scratch) << scratch.error().message;
    path = scratch->path();
    EXPECT_EQ(fs::path(path).parent_path(), temporary_.path());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("qoview-"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: only the
    // owner may enter.
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    ASSERT_TRUE(scratch->Put("made.zip", "zip bytes"));
    // Put does not replace an existing file. The read at the end still finds "zip bytes", so the
    // refused call changed nothing.
    auto again = scratch->Put("made.zip", "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::kExists);
    // Written past Put, as a library would do it. The removal must take the files it finds there,
    // not just those it made.
    testing::WriteFile(scratch->PathOf("left.tmp"), "a library's own file");
    auto opened = scratch->Open("made.zip");
    ASSERT_TRUE(opened) << opened.error().message;
    file = std::move(*opened);
    ScratchDirectory moved = std::move(*scratch);  // removed once, by `moved`
  }
  EXPECT_FALSE(fs::exists(path));
  std::string read(9, '\0');
  // The name is gone, but POSIX keeps the data of a removed file until the last descriptor on it
  // is closed.
  auto got = file->ReadAt(0, std::as_writable_bytes(std::span(read)));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 9u);
  EXPECT_EQ(read, "zip bytes");
  EXPECT_EQ(file->Length(), 9);
}

TEST_F(ScratchDirectoryTest, SaysWhatIsMissing) {
  auto scratch = ScratchDirectory::Create("qoview");
  ASSERT_TRUE(scratch);
  auto missing = scratch->Open("none.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, scratch->PathOf("none.zip") + ": No such file or directory");

  ::setenv("TMPDIR", (temporary_ / "gone").c_str(), 1);
  auto nowhere = ScratchDirectory::Create("qoview");
  ASSERT_FALSE(nowhere);
  // Create makes its own directory but not a missing parent, so a TMPDIR that does not exist is an
  // error.
  EXPECT_EQ(nowhere.error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace qorun::host
