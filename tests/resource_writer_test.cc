#include "format/resource_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/resource_file.h"

namespace qorun {
namespace {

TEST(ResourceWriterTest, EncodesTheLayoutThatTheReaderReads) {
  const std::vector<PackedFile> files = {{"A.TXT", 3}, {"ABCDEFGH.IJK", 0}, {"B", 70000}};
  const std::string directory = EncodeDirectory(files);
  ASSERT_EQ(directory.size(), 3u + 3 * 22);
  EXPECT_EQ(directory.substr(0, 3), std::string("\x03\x00\x00", 3));
  EXPECT_EQ(directory.substr(3, 22),
            std::string("A.TXT\0\0\0\0\0\0\0\x45\0\0\0\x03\0\0\0\0\0", 22));
  EXPECT_EQ(directory.substr(25, 12), "ABCDEFGH.IJK");
  EXPECT_EQ(directory.substr(47 + 12, 8), std::string("\x48\0\0\0\x70\x11\x01\0", 8));
}

TEST(ResourceWriterTest, StoredNameIsTheFoldedDosName) {
  EXPECT_EQ(StoredName("readme.txt"), "README.TXT");
  EXPECT_EQ(StoredName("longername"), "LONGERNA.ME");
  EXPECT_EQ(StoredName("a.b.c"), std::nullopt);
  EXPECT_EQ(StoredName(".hidden"), std::nullopt);
  EXPECT_EQ(StoredName("a\\b"), std::nullopt);
  EXPECT_EQ(StoredName("what?"), std::nullopt);
}

TEST(ResourceWriterTest, RefusesWhatTheFormatCannotHold) {
  const auto problem = [](std::vector<PackedFile> files) {
    return PackingProblem(files).value_or("(none)");
  };
  EXPECT_EQ(problem({{"A", 1}, {"B", 0}}), "(none)");
  EXPECT_EQ(problem({{"readme.txt", 1}}),
            "\"readme.txt\" is not a DOS file name as qorun would write it");
  EXPECT_EQ(problem({{"", 1}}), "\"\" is not a DOS file name as qorun would write it");
  EXPECT_EQ(problem({{"A", 1}, {"A", 2}}), "two files would be stored as A");
  EXPECT_EQ(problem(std::vector<PackedFile>(32768, {"A", 0})),
            "32768 files: a resource file holds at most 32767");

  // The last byte of the data may lie at offset 2^31 - 2, not at 2^31 - 1.
  const std::int64_t room = layout::kReadLimit - layout::EntryOffset(2);
  EXPECT_EQ(problem({{"A", room - 1}, {"B", 1}}), "(none)");
  EXPECT_EQ(problem({{"A", room}, {"B", 0}}), "(none)");
  EXPECT_EQ(problem({{"A", room}, {"B", 1}}),
            "B would reach offset 2147483647, where qorun stops with \"Overflow\"");
}

}  // namespace
}  // namespace qorun
