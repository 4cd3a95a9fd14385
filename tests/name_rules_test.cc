/*
 * Runs names as a DOS program would give them through CheckName and compares the outcome with the
 * full path or the refusal expected. The main table feeds each name with one fixed DriveState, and
 * Describe turns the result into text so that paths and refusals compare alike. Further tests take
 * the length limit, current directories in the host's own spelling, and the helpers FoldPart and
 * EqualLetterCaseAside. No file system is touched: the drive state is the sole context a name is
 * resolved in.
 */
#include "format/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qorun {
namespace {

const DriveState kDrive{'C', {"GAMES", "TARVO"}};

struct Case {
  std::string name;
  std::string path;  // the full path, or empty when refused
  // Compared only when path is empty; rows with a path leave it at its default.
  Message refusal = Message::kBadFileName;
};

std::string Describe(const Result<DosPath>& result) {
  if (result) return result->ToString();
  return std::string("refused: ") + std::string(MessageText(result.failure().message));
}

TEST(NameRulesTest, FoldsAndResolvesNames) {
  // A part without a dot is split after eight characters: LONGERNAME gives LONGERNA.ME, and
  // ABCDEFGHIJKL gives ABCDEFGH.IJK with the L dropped. With a dot the base must fit by itself, so
  // NINELETTE.RS is refused for its nine letters. Wildcards count against the last part left after
  // "." and ".." are resolved: A*\B\.. ends in A* and is refused, while *\..\X has lost its star
  // and passes.
  const Case cases[] = {
      {"", "", Message::kBadFileNameOrNumber},
      {"TARVO.RES", "C:\\GAMES\\TARVO\\TARVO.RES"},
      {"tarvo.res", "C:\\GAMES\\TARVO\\TARVO.RES"},
      {"c:tarvo.res", "C:\\GAMES\\TARVO\\TARVO.RES"},
      {"C:\\TARVO.RES", "C:\\TARVO.RES"},
      {"/tmp/x", "C:\\TMP\\X"},
      {"D:TARVO.RES", "", Message::kDeviceUnavailable},
      {"a:\\x", "", Message::kDeviceUnavailable},
      {".\\A\\.\\B", "C:\\GAMES\\TARVO\\A\\B"},
      {"..\\X", "C:\\GAMES\\X"},
      {"..\\..\\X", "C:\\X"},
      {"..\\..\\..\\X", ""},
      {"\\..", ""},
      {"A\\..\\..", "C:\\GAMES"},
      {"LONGERNAME", "C:\\GAMES\\TARVO\\LONGERNA.ME"},
      {"ABCDEFGHIJKL", "C:\\GAMES\\TARVO\\ABCDEFGH.IJK"},
      {"README.TEXT", "C:\\GAMES\\TARVO\\README.TEX"},
      {"TARVO.RES ", "C:\\GAMES\\TARVO\\TARVO.RES"},
      {"TARVO.RES OTHER", "C:\\GAMES\\TARVO\\TARVO.RES"},
      {"A B", "C:\\GAMES\\TARVO\\A B"},
      {"X.", "C:\\GAMES\\TARVO\\X"},
      {"A\\\\B", "C:\\GAMES\\TARVO\\A\\B"},
      {"\xE9t\xE9.txt", "C:\\GAMES\\TARVO\\\xE9T\xE9.TXT"},
      {"*\\X", "C:\\GAMES\\TARVO\\*\\X"},
      {"\tTARVO.RES", ""},
      {"A\x1F", ""},
      {"A\"B", ""},
      {"A+B", ""},
      {"A,B", ""},
      {"AB:C", ""},
      {"A:B", "", Message::kDeviceUnavailable},
      {"A;B", ""},
      {"A<B", ""},
      {"A=B", ""},
      {"A>B", ""},
      {"A[B", ""},
      {"A]B", ""},
      {"A|B", ""},
      {"*.RES", ""},
      {"TARVO.RE?", ""},
      {"*.res/", ""},
      {"sub/x?.res\\", ""},
      {"*.RES\\.", ""},
      {"A*\\B\\..", ""},
      {"*\\..\\X", "C:\\GAMES\\TARVO\\X"},
      {"A\\*\\..", "C:\\GAMES\\TARVO\\A"},
      {"A.B.C", ""},
      {".HIDDEN", ""},
      {"...", ""},
      {"NINELETTE.RS", ""},
      {std::string(100, 'D'), "C:\\GAMES\\TARVO\\DDDDDDDD.DDD"},
      {std::string(8, 'A') + "\\" + std::string(8, 'B'), "C:\\GAMES\\TARVO\\AAAAAAAA\\BBBBBBBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = CheckName(c.name, kDrive);
    if (c.path.empty()) {
      EXPECT_EQ(Describe(result), std::string("refused: ") + std::string(MessageText(c.refusal)));
    } else {
      EXPECT_EQ(Describe(result), c.path);
    }
  }
}

TEST(NameRulesTest, FullPathLimitIsInclusive) {
  // "C:\\GAMES\\TARVO\\" and twelve parts of nine characters: 123 in all.
  std::string directories;
  // Six more characters make 129, the limit itself; the seventh X below makes 130 and is refused.
  for (int i = 0; i < 12; ++i) directories += "ABCDEFGH\\";
  const auto at_limit = CheckName(directories + "XXXXXX", kDrive);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->ToString().size(), kMaxFullPathLength);
  EXPECT_EQ(Describe(CheckName(directories + "XXXXXXX", kDrive)), "refused: Bad file name");
}

TEST(NameRulesTest, CurrentDirectoryCountsAsTheHostSpellsIt) {
  const DriveState host{'C', {"home", "a user"}};
  const auto path = CheckName("x", host);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->ToString(), "C:\\home\\a user\\X");
  // Its parts are the host's own names: no rule refuses them.
  const auto here = CheckName(".\\", DriveState{'C', {"odd*"}});
  ASSERT_TRUE(here);
  EXPECT_EQ(here->ToString(), "C:\\odd*");
}

TEST(NameRulesTest, FoldPartAllowsWildcardsOnlyWhenAsked) {
  EXPECT_EQ(FoldPart("a*", Wildcards::kAllowed), "A*");
  EXPECT_EQ(FoldPart("a*", Wildcards::kRefused), std::nullopt);
}

TEST(NameRulesTest, EqualLetterCaseAside) {
  EXPECT_TRUE(EqualLetterCaseAside("C:\\Work\\a.res", "C:\\WORK\\A.RES"));
  EXPECT_FALSE(EqualLetterCaseAside("A.RES", "A.RE"));
  // Bytes outside ASCII must match exactly, whatever letters a code page gives them.
  EXPECT_FALSE(EqualLetterCaseAside("\xE9", "\xC9"));
}

}  // namespace
}  // namespace qorun
