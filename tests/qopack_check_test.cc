// qopack check: the verdict on generated archives, as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

using Json = nlohmann::json;

// Runs the tool's check subcommand on archives built in memory. The tests compare exit status,
// output and errors exactly, so any change in wording, plural or offset in a message shows up
// here.
class QopackCheckTest : public QopackTest {
 protected:
  // Puts "check" in front of the options and the archive name behind them, giving for example
  // check --json x.res. The name is fixed because the expected texts below begin with it.
  ToolRun Check(const std::string& archive, std::vector<std::string> options = {}) {
    WriteFile(dir_ / "x.res", archive);
    options.insert(options.begin(), "check");
    options.push_back("x.res");
    return Qopack(std::move(options));
  }
};

TEST_F(QopackCheckTest, VerdictsAndWarnings) {
  // The header takes 3 bytes and each entry 22, so two entries put the data at 3 + 2 * 22 = 47. A
  // holds 47 to 50 and B 51 to 52, 53 bytes in all; cutting the file to 52 therefore costs B one
  // byte.
  const std::string two = BuildArchive({{"A.TXT", "aaaa"}, {"B.TXT", "bb"}});  // data at 47
  // Entry 1 of three fails; its neighbours are sound (data at 69).
  auto stop_at_1 = [](EntryToStore bad) {
    // Entries 0 and 2 share the single byte at 69, yet the expected text has no overlap warning: a
    // stop is reported as one line.
    return BuildRawArchive({{"A.TXT", 69, 1}, bad, {"C.TXT", 69, 1}}, "x");
  };
  const std::string stops_prefix = "x.res: stops: qorun stops at entry 1 ";
  const std::string stops_suffix = "; 1 more entry is not reached\n";

  // Worked cases: the cut directory keeps 14 of entry 1's 22 bytes, its 12-byte name field and two
  // more. In "overlap", A covers 47 to 50 and B 49 to 52, so 49 and 50 are shared. In "past the
  // read limit", 0x7FFFFFF0 + 0x20 exceeds the largest 32-bit signed value. In "data over the
  // directory", the run 0 to 29 covers all 25 bytes of header and directory.
  const struct {
    const char* what;
    std::string archive;
    // Warnings alone keep the status at 0; an empty, truncated or stopping archive gives 1.
    int status;
    std::string output;
  } cases[] = {
      {"clean", two, 0, "x.res: ok: qorun extracts all 2 entries\n"},
      {"no entries", EncodeHeader(0), 0, "x.res: ok: qorun extracts all 0 entries\n"},
      {"negative count", EncodeHeader(-5) + "zz", 0,
       "x.res: ok: qorun extracts all 0 entries\n"
       "x.res: warning: 2 bytes at offset 3 are in no entry\n"},
      {"empty", "", 1, "x.res: empty: the file is empty: qorun reports it as missing\n"},
      {"truncated data", two.substr(0, 52), 1,
       "x.res: truncated: 1 of 2 entries pass the end of the file: 1 byte is zero-filled\n"
       "x.res: entry 1 (B.TXT) passes the end of the file: 1 byte is zero-filled\n"},
      {"truncated directory",
       BuildRawArchive({{"A.TXT", 47, 0}, {"B.TXT", 47, 0}}).substr(0, 3 + 22 + 14), 1,
       "x.res: truncated: the directory passes the end of the file from entry 1 on: its missing "
       "bytes read as zeros\n"},
      {"empty name", stop_at_1({"", 69, 1}), 1,
       stops_prefix + "() with \"Bad file name or number\"" + stops_suffix},
      {"directory part", stop_at_1({"A/B", 69, 1}), 1,
       stops_prefix + "(A/B) with \"Bad file name\"" + stops_suffix},
      {"parent directory", stop_at_1({"..", 69, 1}), 1,
       stops_prefix + "(..) with \"Path/File access error\"" + stops_suffix},
      {"negative offset", stop_at_1({"B.TXT", -1, 1}), 1,
       stops_prefix + "(B.TXT) with \"Bad record number\"" + stops_suffix},
      {"past the read limit", stop_at_1({"B.TXT", 0x7FFFFFF0, 0x20}), 1,
       stops_prefix + "(B.TXT) with \"Overflow\"" + stops_suffix},
      {"overlap", BuildRawArchive({{"A.TXT", 47, 4}, {"B.TXT", 49, 4}}, "aaaaaa"), 0,
       "x.res: ok: qorun extracts all 2 entries\n"
       "x.res: warning: the data of entry 1 (B.TXT) overlap entry 0 (A.TXT): 2 bytes at offset "
       "49\n"},
      {"shared data", BuildRawArchive({{"A.TXT", 47, 4}, {"B.TXT", 47, 4}}, "aaaa"), 0,
       "x.res: ok: qorun extracts all 2 entries\n"
       "x.res: warning: the data of entry 1 (B.TXT) overlap entry 0 (A.TXT): 4 bytes at offset "
       "47\n"},
      {"data over the directory", BuildRawArchive({{"A.TXT", 0, 30}}, "xxxxx"), 0,
       "x.res: ok: qorun extracts all 1 entry\n"
       "x.res: warning: the data of entry 0 (A.TXT) overlap the directory: 25 bytes at offset 0\n"},
      {"duplicate", BuildRawArchive({{"A.TXT", 47, 1}, {"a.txt", 48, 1}}, "ab"), 0,
       "x.res: ok: qorun extracts all 2 entries\n"
       "x.res: warning: entry 1 (a.txt) replaces entry 0 (A.TXT): both are written as A.TXT\n"},
      {"gaps", BuildRawArchive({{"A.TXT", 47, 1}, {"B.TXT", 50, 1}}, "a..b.."), 0,
       "x.res: ok: qorun extracts all 2 entries\n"
       "x.res: warning: 2 bytes at offset 48 are in no entry\n"
       "x.res: warning: 2 bytes at offset 51 are in no entry\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Check(c.archive);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.output, c.output);
    // A bad verdict is a result, not a failure of the tool, so it leaves the error stream empty
    // even when the status is 1.
    EXPECT_EQ(run.errors, "");
  }
}

TEST_F(QopackCheckTest, JsonHoldsEveryFinding) {
  // Data at 91: B overlaps A, a.txt replaces A.TXT after a gap, Z overlaps
  // a.txt and passes the end of the file by 3 bytes.
  const ToolRun run = Check(
      BuildRawArchive({{"A.TXT", 91, 4}, {"B.TXT", 93, 4}, {"a.txt", 101, 2}, {"Z.TXT", 102, 5}},
                      std::string(13, 'd')),
      {"--json"});
  // Z runs from 102 to 106 but the file has 91 + 13 = 104 bytes, so three are zero-filled and the
  // verdict is "truncated". The overlaps and the gap at 97 to 100 would not raise the status by
  // themselves.
  EXPECT_EQ(run.exit_status, 1);
  // The report must be a single line, which the parsed comparison below cannot tell.
  ASSERT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  // Comparing parsed values leaves key order and spacing free.
  EXPECT_EQ(Json::parse(run.output), Json::parse(R"({
    "archive": "x.res", "verdict": "truncated", "length": 104, "entries": 4, "reached": 4,
    "stop": null, "directory_cut_from": null,
    "zero_filled": [{"index": 3, "name": "Z.TXT", "bytes": 3}],
    "overlaps": [{"index": 1, "with": 0, "offset": 93, "size": 2},
                 {"index": 3, "with": 2, "offset": 102, "size": 1}],
    "replacements": [{"index": 2, "replaces": 0, "dos_name": "A.TXT"}],
    "uncovered": [{"offset": 97, "size": 4}]})"));

  // Both entries are empty, so the name "B:" alone decides the verdict.
  const ToolRun stops = Check(BuildRawArchive({{"A.TXT", 47, 0}, {"B:", 47, 0}}), {"--json"});
  const Json verdict = Json::parse(stops.output);
  EXPECT_EQ(verdict["verdict"], "stops");
  // Counts the entries before the stop, so it equals the index of the failing one.
  EXPECT_EQ(verdict["reached"], 1);
  EXPECT_EQ(verdict["stop"],
            Json::parse(R"({"index": 1, "name": "B:", "message": "Bad file name"})"));
}

TEST_F(QopackCheckTest, OneVerdictPerArchiveAndErrorsBesideThem) {
  WriteFile(dir_ / "good.res", BuildArchive({{"A.TXT", "a"}}));
  // The missing file stands between two good ones to show that check goes on after an error.
  // Naming good.res twice gives two verdicts, and the one error makes the status 1.
  const ToolRun run = Qopack({"check", "good.res", "missing.res", "good.res"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output,
            "good.res: ok: qorun extracts all 1 entry\n"
            "good.res: ok: qorun extracts all 1 entry\n");
  EXPECT_EQ(run.errors, "qopack: missing.res: No such file or directory\n");

  // With --json the failure takes its place in the output as an object of its own, in argument
  // order.
  const ToolRun json = Qopack({"check", "--json", "missing.res", "good.res"});
  EXPECT_EQ(json.exit_status, 1);
  // Compared as raw text, so this also fixes key order and the absence of spaces. The length is 3
  // + 22 + 1 = 26.
  EXPECT_EQ(json.output,
            R"({"archive":"missing.res","verdict":"error","error":"No such file or directory"})"
            "\n"
            R"({"archive":"good.res","verdict":"ok","length":26,"entries":1,"reached":1,)"
            R"("stop":null,"directory_cut_from":null,"zero_filled":[],"overlaps":[],)"
            R"("replacements":[],"uncovered":[]})"
            "\n");
}

}  // namespace
}  // namespace qorun::testing
