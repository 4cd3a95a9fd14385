// The files made under a temporary name: StagedFile, and ReplacementFile over it.
#include "host/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "host/staged_file.h"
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
  EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"link", "target"}));
}

TEST(StagedFileTest, HasTheUsualModeOrExactlyTheOneGiven) {
  TempDir dir;
  const mode_t mask = ::umask(027);
  auto usual = StagedFile::Create(dir.path().string(), "usual", "qopack");
  auto given = StagedFile::Create(dir.path().string(), "given", "qopack", 0604);
  ::umask(mask);
  ASSERT_TRUE(usual && given);
  ASSERT_TRUE(usual->Commit(Durability::kRename) && given->Commit(Durability::kRename));
  EXPECT_EQ(ModeOf(dir / "usual"), 0640u);
  EXPECT_EQ(ModeOf(dir / "given"), 0604u);
}

Status WriteAndCommit(const std::string& target, std::string_view bytes) {
  auto replacement = ReplacementFile::Create(target);
  if (!replacement) return replacement.failure();
  if (auto written = (*replacement)->file().AppendBytes(std::as_bytes(std::span(bytes)));
      !written) {
    return written;
  }
  return (*replacement)->Commit();
}

// The directory is named in every way a target can name it, so that its
// sync after the rename finds it.
TEST(ReplacementFileTest, CommitTakesThePlaceOfTheTarget) {
  TempDir dir;
  const fs::path previous = fs::current_path();
  fs::create_directory(dir / "sub");
  fs::current_path(dir / "sub");
  WriteFile(dir / "sub" / "here.res", "old");
  for (const std::string& target : std::vector<std::string>{
           "here.res", "new.res", "../up.res", (dir / "abs.res").string(), "./dot.res"}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(WriteAndCommit(target, "new " + target));
    EXPECT_EQ(ReadFile(target), "new " + target);
  }
  fs::current_path(previous);
  EXPECT_EQ(SortedNames(dir / "sub"), (std::vector<std::string>{"dot.res", "here.res", "new.res"}));
  EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"abs.res", "sub", "up.res"}));
}

TEST(ReplacementFileTest, UncommittedFileLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string target = (dir / "t.res").string();
  WriteFile(target, "old");
  {
    auto replacement = ReplacementFile::Create(target);
    ASSERT_TRUE(replacement);
    const std::string_view bytes = "half";
    ASSERT_TRUE((*replacement)->file().AppendBytes(std::as_bytes(std::span(bytes))));
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"t.res"});
}

// What a killed edit left goes with the next edit of the same archive; what
// another edit is writing (locked, or written since this one started), other
// archives' and other tools' files stay.
TEST(ReplacementFileTest, RemovesOnlyTheStaleTemporariesOfItsTarget) {
  TempDir dir;
  WriteFile(dir / "t.res", "old");
  const std::vector<std::string> kept = {"t.res.qopack-tmp-Held01", "t.res.qopack-tmp-Newer1",
                                         "t.res.qorun-tmp-Qorun1", "u.res.qopack-tmp-Other1",
                                         "t.res.qopack-tmp-TooLong"};
  for (const std::string& name : kept) WriteFile(dir / name, "kept");
  WriteFile(dir / "t.res.qopack-tmp-Stale1", "stale");
  fs::create_directory(dir / "t.res.qopack-tmp-Dir001");
  const timespec past[2] = {{1000000, 0}, {1000000, 0}};
  const timespec future[2] = {{4000000000, 0}, {4000000000, 0}};
  for (const std::string name :
       {"t.res.qopack-tmp-Held01", "t.res.qorun-tmp-Qorun1", "u.res.qopack-tmp-Other1",
        "t.res.qopack-tmp-TooLong", "t.res.qopack-tmp-Stale1", "t.res.qopack-tmp-Dir001"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), past, 0), 0) << name;
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t.res.qopack-tmp-Newer1").c_str(), future, 0), 0);
  const UniqueFd held(::open((dir / "t.res.qopack-tmp-Held01").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  ASSERT_TRUE(WriteAndCommit((dir / "t.res").string(), "new"));

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"t.res", "t.res.qopack-tmp-Dir001"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedNames(dir.path()), expected);
  EXPECT_EQ(ReadFile(dir / "t.res"), "new");
}

// An edit changes the archive's bytes and nothing else about it: through a
// link it replaces the file the link leads to, with the same mode and owner.
// A second hard link keeps the old archive, as the manual says.
TEST(ReplacementFileTest, KeepsTheModeTheOwnerAndTheLinksOfTheTarget) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  const fs::path archive = dir / "sub" / "t.res";
  WriteFile(archive, "old");
  ASSERT_EQ(::chmod(archive.c_str(), 0640), 0);
  // Root can give the archive away; anyone else keeps their own.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  ASSERT_EQ(::chown(archive.c_str(), owner, group), 0);
  fs::create_symlink("sub/t.res", dir / "link.res");
  fs::create_hard_link(archive, dir / "hard.res");

  const mode_t mask = ::umask(077);
  const Status written = WriteAndCommit((dir / "link.res").string(), "new");
  ::umask(mask);
  ASSERT_TRUE(written);

  EXPECT_TRUE(fs::is_symlink(dir / "link.res"));
  EXPECT_EQ(ReadFile(archive), "new");
  struct stat status {};
  ASSERT_EQ(::stat(archive.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_uid, owner);
  EXPECT_EQ(status.st_gid, group);
  EXPECT_EQ(ReadFile(dir / "hard.res"), "old");
  EXPECT_EQ(SortedNames(dir / "sub"), std::vector<std::string>{"t.res"});
}

}  // namespace
}  // namespace qorun::host
