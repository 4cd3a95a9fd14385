#include "qopack/member_selection.h"

#include <gtest/gtest.h>

namespace qorun::qopack {
namespace {

TEST(MemberSelectionTest, NamesGlobsAndNumbers) {
  const std::vector<std::string> stored = {
      "README.TXT", "readme.txt", "TILE1.PCX", "tile2.pcx", "a/b", "@1", "LONGERNA.ME", "..", ""};
  const struct {
    std::string member;
    std::vector<std::size_t> selected;
  } cases[] = {
      {"readme.txt", {0, 1}},  // both are written to README.TXT
      {"README.TXT", {0, 1}},
      {"longername", {6}},  // folded as qorun folds it
      {"*.pcx", {2, 3}},
      {"TILE?.PCX", {2, 3}},
      {"tile[2-9].*", {3}},
      {"tile[!2].*", {2}},
      {"*", {0, 1, 2, 3, 4, 5, 6, 7, 8}},  // refused names by their stored bytes
      {"A/B", {4}},
      {"@1", {1}},  // a number, not the entry named "@1"
      {"@8", {8}},
      {"@9", {}},
      {"@", {}},
      {"@x1", {}},
      {"missing", {}},
      {"readme", {}},
      {"[", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(SelectMembers(c.member, stored), c.selected);
  }
}

TEST(MemberSelectionTest, GlobBacktracks) {
  EXPECT_TRUE(GlobMatches("*a*b*c", "xxaxxbxxbxc"));
  EXPECT_FALSE(GlobMatches("*a*b*c", "xxaxxbxxbx"));
  EXPECT_TRUE(GlobMatches("a**", "A"));
  EXPECT_FALSE(GlobMatches("?", ""));
  EXPECT_TRUE(GlobMatches("[a-c]", "B"));
  EXPECT_TRUE(GlobMatches("x[", "X["));
}

}  // namespace
}  // namespace qorun::qopack
