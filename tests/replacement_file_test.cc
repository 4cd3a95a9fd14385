#include "host/replacement_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace qorun::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SortedNames;
using testing::TempDir;
using testing::WriteFile;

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

}  // namespace
}  // namespace qorun::host
