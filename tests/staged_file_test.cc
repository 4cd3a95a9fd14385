/*
 * Checks on a real temporary directory that a staged file is written under a temporary name, takes
 * its final name only on Commit and otherwise vanishes when it goes out of scope. The temporary
 * name carries the target, the tool and a six-character suffix, so IsTemporaryNameOf can tell
 * whose it is.
 */
#include "host/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace qorun::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SortedNames;
using testing::TempDir;
using testing::WriteFile;

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  // lstat looks at a link itself, not at what it points to.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(TemporaryNameTest, SaysWhoseFileItIsAndStaysWithinTheNameLimit) {
  EXPECT_EQ(TemporaryName("t.res", "qopack", "AbC123"), "t.res.qopack-tmp-AbC123");
  EXPECT_TRUE(IsTemporaryNameOf("t.res.qopack-tmp-AbC123", "t.res", "qopack"));
  for (const char* other : {"t.res.qopack-tmp-AbC12", "t.res.qopack-tmp-AbC1234",
                            "u.res.qopack-tmp-AbC123", "t.res.qorun-tmp-AbC123", "t.res.AbC123"}) {
    EXPECT_FALSE(IsTemporaryNameOf(other, "t.res", "qopack")) << other;
  }
  // A name at the host's limit is cut so that its temporary fits too.
  const std::string longest(NAME_MAX, 'n');
  const std::string temporary = TemporaryName(longest, "qopack", "AbC123");
  EXPECT_EQ(temporary.size(), std::size_t{NAME_MAX});
  // The check has to allow for the cut: the temporary no longer starts with the whole target name.
  EXPECT_TRUE(IsTemporaryNameOf(temporary, longest, "qopack"));
}

TEST(StagedFileTest, TakesItsNameOnlyWhenCommittedAndGoesOtherwise) {
  TempDir dir;
  WriteFile(dir / "target", "pointed at");
  fs::create_symlink("target", dir / "link");
  {
    auto staged = StagedFile::Create(dir.path().string(), "link", "qorun");
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->temporary_name().starts_with("link.qorun-tmp-"));
    // These are target, link and the temporary.
    EXPECT_EQ(SortedNames(dir.path()).size(), 3u);
    ASSERT_EQ(::write(staged->fd(), "new", 3), 3);
    ASSERT_TRUE(staged->Commit(Durability::kSyncedName));
  }
  // The link itself is replaced; what it pointed to is left alone.
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "link"), "new");
  EXPECT_EQ(ReadFile(dir / "target"), "pointed at");
  {
    auto staged = StagedFile::Create(dir.path().string(), "link", "qorun");
    ASSERT_TRUE(staged);
  }
  // Left without Commit, the second staged file is gone and `link` still stands.
  EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"link", "target"}));
}

TEST(StagedFileTest, HasTheUsualModeOrExactlyTheOneGiven) {
  TempDir dir;
  // The umask belongs to the process and is set back before any assertion can leave the test. It
  // turns the usual 0666 into 0640; 0604 would shrink to 0600 if it applied to the given mode.
  const mode_t mask = ::umask(027);
  auto usual = StagedFile::Create(dir.path().string(), "usual", "qopack");
  auto given = StagedFile::Create(dir.path().string(), "given", "qopack", 0604);
  ::umask(mask);
  ASSERT_TRUE(usual && given);
  ASSERT_TRUE(usual->Commit(Durability::kRename) && given->Commit(Durability::kRename));
  EXPECT_EQ(ModeOf(dir / "usual"), 0640u);
  EXPECT_EQ(ModeOf(dir / "given"), 0604u);
}

}  // namespace
}  // namespace qorun::host
