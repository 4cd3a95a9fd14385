/*
 * Builds layouts by hand from runs over in-memory sources, writes them with WriteLayout and
 * compares the output byte for byte, including the part that survives a failed write.
 */
#include "format/resource_layout.h"

#include <gtest/gtest.h>

#include "format/memory_input_file.h"
#include "tests/support/memory_output_file.h"

namespace qorun {
namespace {

using testing::MemoryOutputFile;

TEST(ResourceLayoutTest, LaterRunsWinAndHolesAreZeros) {
  MemoryInputFile a("AAAAAAAA");
  MemoryInputFile b("0123456789");
  const struct {
    const char* what;
    // Each run gives its position, length, source and offset in the source; a null source stands
    // for zeros. With size 3, the run at -2 puts b's bytes 2 to 4 in positions 0 to 2, hence
    // "234".
    ResourceLayout layout;
    std::string expected;
  } cases[] = {
      {"nothing placed", {4, {}}, std::string(4, '\0')},
      {"a hole between", {7, {{0, 2, &a, 0}, {4, 3, &b, 5}}}, std::string("AA\0\0", 4) + "567"},
      {"the later on top", {6, {{0, 6, &a, 0}, {2, 2, &b, 0}}}, "AA01AA"},
      {"the earlier on top of nothing", {6, {{2, 2, &b, 0}, {0, 6, &a, 0}}}, "AAAAAA"},
      {"explicit zeros", {4, {{0, 4, &a, 0}, {1, 2, nullptr, 0}}}, std::string("A\0\0A", 4)},
      {"cut at both ends", {3, {{-2, 9, &b, 0}}}, "234"},
      {"a source that ends early", {5, {{0, 5, &b, 8}}}, std::string("89\0\0\0", 5)},
      {"three deep",
       {5, {{0, 5, &a, 0}, {1, 3, &b, 0}, {2, 1, nullptr, 0}}},
       std::string("A0\0", 3) + "2A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryOutputFile out;
    ASSERT_TRUE(WriteLayout(c.layout, out));
    EXPECT_EQ(out.bytes(), c.expected);
  }
}

TEST(ResourceLayoutTest, FailureKeepsTheBytesInFront) {
  MemoryInputFile a("ABCDEFGH");
  // Takes five bytes, so the sixth of eight fails.
  MemoryOutputFile out(5);
  EXPECT_EQ(WriteLayout({8, {{0, 8, &a, 0}}}, out).failure().message, Message::kDiskFull);
  EXPECT_EQ(out.bytes(), "ABCDE");
}

}  // namespace
}  // namespace qorun
