#include "qopack/member_selection.h"

#include <gtest/gtest.h>

#include "format/entry_facts.h"

namespace qorun::qopack {
namespace {

// The entries of `stored` that `member` selects.
std::vector<int> Selected(const std::string& member, const std::vector<std::string>& stored) {
  auto selection = MemberSelection::Parse({member});
  EXPECT_TRUE(selection) << member;
  std::vector<int> selected;
  for (int i = 0; i < static_cast<int>(stored.size()); ++i) {
    if (selection->Chooses(FactsOf(i, {.name = stored[static_cast<std::size_t>(i)]}, 0))) {
      selected.push_back(i);
    }
  }
  return selected;
}

TEST(MemberSelectionTest, NamesGlobsAndIndices) {
  const std::vector<std::string> stored = {"README.TXT", "readme.txt", "TILE1.PCX",   "tile2.pcx",
                                           "a/b",        "@1",         "LONGERNA.ME", ".."};
  const struct {
    std::string member;
    std::vector<int> selected;
  } cases[] = {
      {"readme.txt", {0, 1}},  // both are written to README.TXT
      {"README.TXT", {0, 1}},
      {"longername", {6}},  // folded as qorun folds it
      {"*.pcx", {2, 3}},
      {"TILE?.PCX", {2, 3}},
      {"tile[2-9].*", {3}},
      {"tile[!2].*", {2}},
      {"*", {0, 1, 2, 3, 4, 5, 6, 7}},  // refused names by their stored bytes
      {"a/b", {4}},
      {"A/B", {}},
      {"@1", {1}},  // an index, not the entry named "@1"
      {"@7", {7}},
      {"@8", {}},
      {"readme", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(Selected(c.member, stored), c.selected);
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

// The corners where fnmatch(3) gives what the man page says.
TEST(MemberSelectionTest, GlobIsTheCLibrarysWithCaseFolded) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"A\\B", "a\\b", true},  // no escapes
      {"[[:digit:]]*", "1ST.DAT", true},
      {"[B[.]", "B", false},  // "[." opens a collating symbol
      {"[?-Z]", "_", true},   // compared as [?-z]
      {"[?-Z]", "q", true},
      {"x[a-", "X[A-", false},
      {"x[a-b", "X[A-B", true},  // left open without a dash: the characters themselves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
    EXPECT_EQ(GlobMatches(c.pattern, c.text), c.matches);
  }
}

}  // namespace
}  // namespace qorun::qopack
