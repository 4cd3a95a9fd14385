// The bash completion of qopack, run in bash against the built binary.
#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

class QopackCompletionTest : public QopackTest {
 protected:
  // The completions that bash offers for `words`, the last one being
  // completed, one per line.
  // `prelude` runs first, after the completion is read.
  std::string Complete(const std::vector<std::string>& words, const std::string& prelude = "") {
    std::string script = "source '" QOPACK_COMPLETION "'; " + prelude + " COMP_WORDS=('" +
                         QopackBinary().string() + "'";
    for (const std::string& word : words) script += " '" + word + "'";
    script += "); COMP_CWORD=" + std::to_string(words.size()) +
              "; _qopack; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ToolRun run = RunToolProcess("/bin/bash", {dir_.path(), {"-c", script}, {}, {}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    return run.output;
  }
};

TEST_F(QopackCompletionTest, SubcommandsOptionsValuesAndMembers) {
  WriteFile(dir_ / "x.res", BuildArchive({{"readme.txt", "a"}, {"REPORT.DOC", "b"}, {"Z", ""}}));
  std::filesystem::create_directory(dir_ / "sub");

  const struct {
    std::vector<std::string> words;
    std::string completions;
  } cases[] = {
      {{"ch"}, "check\n"},
      {{"--v"}, "--version\n"},
      {{"list", "--h"}, "--help\n--hash\n"},
      {{"extract", "-"},
       "-h\n--help\n-C\n--directory\n-k\n--keep\n-O\n--to-stdout\n-v\n"
       "--verbose\n--case\n"},
      {{"list", "--hash", "=", "s"}, "sha1\nsha256\n"},
      {{"list", "--hash", "crc32,m"}, "crc32,md5\n"},
      {{"extract", "--case", ""}, "upper\nlower\nstored\n"},
      {{"extract", "-C", "s"}, "sub\n"},
      {{"extract", "x.res", "RE"}, "README.TXT\nREPORT.DOC\n"},
      {{"extract", "-k", "x.res", "README.TXT", "Z"}, "Z\n"},
      {{"check", "x"}, "x.res\n"},
      {{"ren"}, "rename\n"},
      {{"pack", "--c"}, "--compact\n"},
      {{"remove", "x.res", "README.TXT", "RE"}, "README.TXT\nREPORT.DOC\n"},
      {{"replace", "x.res", "Z"}, "Z\n"},
      {{"add", "x.res", "--as", "n"}, "\n"},  // a new name: nothing to offer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(Complete(c.words), c.completions);
  }
}

// Entry names are single words with the bytes they hold, quoted for the
// shell; the archive may be named from the home directory.
TEST_F(QopackCompletionTest, MembersAreWordsOfTheirOwnBytes) {
  WriteFile(dir_ / "x.res",
            BuildArchive({{"SP ACE.TXT", "a"}, {"SPOT", "b"}, {"\xC9T\xC9", "c"}, {"\x85X", "d"}}));
  const struct {
    std::vector<std::string> words;
    std::string completions;
  } cases[] = {
      {{"extract", "x.res", "SP"}, "SP\\ ACE.TXT\nSPOT\n"},
      {{"extract", "x.res", "\xC9"}, "$'\\311T\\311'\n"},
      {{"extract", "x.res", "\x85"}, "$'\\205X'\n"},
      {{"remove", "~/x.res", "SPO"}, "SPOT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(Complete(c.words, "HOME='" + dir_.path().string() + "';"), c.completions);
  }
  // Directories for -C are file names to bash: quoted, with their slash.
  std::filesystem::create_directory(dir_ / "a dir");
  EXPECT_EQ(Complete({"extract", "-C", ""}, "compopt() { echo compopt \"$*\"; };"),
            "compopt -o filenames\na dir\n");
}

}  // namespace
}  // namespace qorun::testing
