/*
 * Checks how StoredName folds a name to 8.3 form and which names it refuses with nullopt.
 */
#include "format/resource_writer.h"

#include <gtest/gtest.h>

namespace qorun {
namespace {

TEST(ResourceWriterTest, StoredNameIsTheFoldedDosName) {
  EXPECT_EQ(StoredName("readme.txt"), "README.TXT");
  // Characters 9 and 10 become the extension.
  EXPECT_EQ(StoredName("longername"), "LONGERNA.ME");
  EXPECT_EQ(StoredName("a.b.c"), std::nullopt);
  EXPECT_EQ(StoredName(".hidden"), std::nullopt);
  EXPECT_EQ(StoredName("a\\b"), std::nullopt);
  EXPECT_EQ(StoredName("what?"), std::nullopt);
}

}  // namespace
}  // namespace qorun
