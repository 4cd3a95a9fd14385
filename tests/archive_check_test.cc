// The check's findings as the format gives them to every tool, in memory.
#include "format/archive_check.h"

#include <gtest/gtest.h>

#include "format/memory_input_file.h"
#include "tests/support/archive_builder.h"

namespace qorun {
namespace {

using testing::BuildRawArchive;

Result<CheckReport> Check(const std::string& bytes) {
  MemoryInputFile file(bytes);
  auto entries = ArchiveEntries::Open(file);
  EXPECT_TRUE(entries);
  return CheckArchive(*entries);
}

TEST(ArchiveCheckTest, FindingsNameTheirEntries) {
  // Data at 91: A and B share a byte, the third writes A's file again, a gap
  // at 93, and D passes the end of the file by two bytes.
  const auto report = Check(BuildRawArchive(
      {{"A.TXT", 91, 2}, {"B.TXT", 92, 1}, {"a.txt", 94, 1}, {"D", 95, 3}}, "abxcd"));
  ASSERT_TRUE(report);
  EXPECT_EQ(VerdictOf(*report), "truncated");
  EXPECT_EQ(report->entries, 4);
  EXPECT_EQ(report->reached(), 4);
  ASSERT_EQ(report->overlaps.size(), 1u);
  EXPECT_EQ(report->overlaps[0].index, 1);
  EXPECT_EQ(report->overlaps[0].other, 0);
  EXPECT_EQ(report->overlaps[0].other_name, "A.TXT");
  EXPECT_EQ(report->overlaps[0].shared, (ByteRun{92, 1}));
  ASSERT_EQ(report->replacements.size(), 1u);
  EXPECT_EQ(report->replacements[0].index, 2);
  EXPECT_EQ(report->replacements[0].replaced, 0);
  EXPECT_EQ(report->replacements[0].replaced_name, "A.TXT");
  EXPECT_EQ(report->replacements[0].file_name, "A.TXT");
  EXPECT_EQ(report->uncovered, (std::vector<ByteRun>{{93, 1}}));
  ASSERT_EQ(report->zero_filled.size(), 1u);
  EXPECT_EQ(report->zero_filled[0].bytes, 2);
}

TEST(ArchiveCheckTest, VerdictsOfTheWholeFile) {
  const auto empty = Check("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(VerdictOf(*empty), "empty");
  const auto sound = Check(BuildRawArchive({{"A", 25, 1}}, "a"));
  ASSERT_TRUE(sound);
  EXPECT_EQ(VerdictOf(*sound), "ok");
  const auto stops = Check(BuildRawArchive({{"A", 47, 1}, {"..", 47, 1}}, "a"));
  ASSERT_TRUE(stops);
  EXPECT_EQ(VerdictOf(*stops), "stops");
  EXPECT_EQ(stops->reached(), 1);
  EXPECT_EQ(stops->stop->stop, Message::kPathFileAccessError);
}

}  // namespace
}  // namespace qorun
