// Crafted resource files for every edge that the format allows, run through
// the real binary. Whatever an archive holds, qorun writes only into the
// working directory and never writes the archive.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// The report of a failure, by default one at the creation of the output file.
std::string Stop(std::string_view message, std::string_view place = "1200:001E") {
  // The default place, 1200:001E, goes with the failures over a name or an output file. The cases
  // that stop at the entry's offset pass 1100:00B6 instead.
  return Report(message, place);
}

// A header of 3 bytes and one entry of 22 make 25, so the default offset is the end of the
// archive. With size 0 there is nothing to copy, and the case tests the name alone.
std::string OneEntry(std::string_view name, std::int32_t offset = 25, std::int32_t size = 0) {
  return EncodeHeader(1) + EncodeEntry(name, offset, size);
}

// Leaves a Unix socket at `path`.
void BindSocket(const fs::path& path) {
  // Zeroed first, because the copy below adds no NUL of its own.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its NUL. A temporary directory with a very long name fails here
  // instead of binding a cut path.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Binding makes the socket file, which stays in the directory after the descriptor is closed.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Every file below `root`, with its contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // The iterator lists a link to a directory but does not go into it, so a link that leads out of
  // `root` adds just its own line.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // The link test has to come first, since the other two follow links and would record the
    // target instead. A FIFO or socket is named without being opened: opening a FIFO to read waits
    // for a writer.
    tree[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                 : entry.is_directory()    ? "(directory)"
                 : entry.is_regular_file() ? ReadFile(entry.path())
                                           : "(special)";
  }
  return tree;
}

// One run of the tool. `made` may name something that `setup` put there, which then has to be
// replaced by a regular file with these bytes.
struct Case {
  std::string what;
  std::string archive;
  std::string output;                       // after the banner
  std::map<std::string, std::string> made;  // files that the run adds to the working directory
  // Runs once T.RES is in place and before the first snapshot, so what it makes counts as already
  // there. Left empty where the archive alone is enough.
  std::function<void(const fs::path& work)> setup = {};
};

std::vector<Case> Cases() {
  // Expected bytes follow from the layout. In "size past the end" the archive has 25 + 3 = 28
  // bytes: offsets 20 to 24 are the zero tail of the entry, 25 to 27 are "abc", and 28 and 29 lie
  // past the end and read as zeros. In "cut directory" the second entry has two bytes of its name
  // and nothing more, so it comes out as an empty file named CU.
  std::vector<Case> cases = {
      {"negative count", EncodeHeader(-1) + EncodeEntry("X", 0, 1), "", {}},
      {"most negative count", EncodeHeader(-32768) + EncodeEntry("X", 0, 1), "", {}},
      {"largest count, no directory", EncodeHeader(32767), Stop("Bad file name or number"), {}},
      {"cut directory",
       EncodeHeader(2) + EncodeEntry("WHOLE", 0, 2) + "CU",
       "WHOLE written\r\nCU written\r\n",
       {{"WHOLE", EncodeHeader(2).substr(0, 2)}, {"CU", ""}}},
      {"current directory", OneEntry("."), Stop("Path/File access error"), {}},
      {"parent directory", OneEntry(".."), Stop("Path/File access error"), {}},
      {"parent path", OneEntry("..\\OUT"), Stop("Bad file name"), {}},
      {"parent path, slashes", OneEntry("../OUT"), Stop("Bad file name"), {}},
      {"absolute path", OneEntry("/tmp/OUT"), Stop("Bad file name"), {}},
      {"root path", OneEntry("\\OUT"), Stop("Bad file name"), {}},
      {"drive prefix", OneEntry("C:OUT"), Stop("Bad file name"), {}},
      {"other drive", OneEntry("D:OUT"), Stop("Bad file name"), {}},
      {"archive in another case", OneEntry("t.res", 0, 5), Stop("File already open"), {}},
      {"archive, folded", OneEntry("T.RESOURCES", 0, 5), Stop("File already open"), {}},
      {"hard link to the archive",
       OneEntry("HARD", 0, 5),
       Stop("File already open"),
       {},
       [](const fs::path& work) { fs::create_hard_link(work / "T.RES", work / "HARD"); }},
      {"symbolic link to the archive",
       OneEntry("SOFT", 0, 5),
       Stop("File already open"),
       {},
       [](const fs::path& work) { fs::create_symlink("T.RES", work / "SOFT"); }},
      {"symbolic link to a file outside",
       OneEntry("LINK", 0, 5),
       "LINK written\r\n",
       {{"link", OneEntry("LINK", 0, 5).substr(0, 5)}},
       [](const fs::path& work) {
         // Beside the working directory but still below the root, so the snapshots would show a
         // write through the link.
         WriteFile(work / ".." / "SECRET", "secret");
         // The link is in lower case and the entry says LINK: the tool has to match them without
         // regard to case, and the new file keeps the name "link".
         fs::create_symlink("../SECRET", work / "link");
       }},
      {"dangling symbolic link",
       OneEntry("LINK", 0, 5),
       "LINK written\r\n",
       {{"LINK", OneEntry("LINK", 0, 5).substr(0, 5)}},
       [](const fs::path& work) { fs::create_symlink("../MADE", work / "LINK"); }},
      {"symbolic link to a directory outside",
       OneEntry("LINK", 0, 5),
       "LINK written\r\n",
       {{"LINK", OneEntry("LINK", 0, 5).substr(0, 5)}},
       [](const fs::path& work) {
         // Empty before the run and compared afterwards, so a file put into it through the link
         // would show.
         fs::create_directory(work / ".." / "DIR");
         fs::create_symlink("../DIR", work / "LINK");
       }},
      {"symbolic link to a device",
       OneEntry("FULL", 0, 5),
       "FULL written\r\n",
       {{"FULL", OneEntry("FULL", 0, 5).substr(0, 5)}},
       [](const fs::path& work) { fs::create_symlink("/dev/full", work / "FULL"); }},
      {"FIFO",
       OneEntry("PIPE", 0, 5),
       Stop("Path/File access error"),
       {},
       [](const fs::path& work) { ASSERT_EQ(::mkfifo((work / "PIPE").c_str(), 0666), 0); }},
      {"socket",
       OneEntry("SOCKET", 0, 5),
       Stop("Path/File access error"),
       {},
       [](const fs::path& work) { BindSocket(work / "SOCKET"); }},
      {"negative offset",
       OneEntry("NEG", -1, 1),
       Stop("Bad record number", "1100:00B6"),
       {{"NEG", ""}}},
      {"most negative offset",
       OneEntry("NEG", INT32_MIN, 5),
       Stop("Bad record number", "1100:00B6"),
       {{"NEG", ""}}},
      {"negative offset, nothing due", OneEntry("NEG", -1, 0), "NEG written\r\n", {{"NEG", ""}}},
      {"negative size", OneEntry("NEG", 0, -5), "NEG written\r\n", {{"NEG", ""}}},
      {"most negative size", OneEntry("NEG", 0, INT32_MIN), "NEG written\r\n", {{"NEG", ""}}},
      {"offset below the read limit",
       OneEntry("EDGE", INT32_MAX - 1, 5),
       Stop("Overflow", "1100:00B6"),
       {{"EDGE", std::string(1, '\0')}}},
      {"offset at the read limit",
       OneEntry("EDGE", INT32_MAX, 1),
       Stop("Overflow", "1100:00B6"),
       {{"EDGE", ""}}},
      {"size past the end",
       OneEntry("TAIL", 20, 10) + "abc",
       "TAIL written\r\n",
       {{"TAIL", std::string("\0\0\0\0\0abc\0\0", 10)}}},
      {"data over the directory",
       OneEntry("SELF", 0, 25),
       "SELF written\r\n",
       {{"SELF", OneEntry("SELF", 0, 25)}}},
      {"name field without NUL",
       OneEntry("ABCDEFGHIJKL", 0, 3),
       "ABCDEFGHIJKL written\r\n",
       {{"ABCDEFGH.IJK", std::string("\x01\0\0", 3)}}},
      {"name behind a NUL",
       OneEntry(std::string("OK\0../EVIL", 10), 0, 1),
       "OK written\r\n",
       {{"OK", std::string(1, '\x01')}}},
      {"empty name", OneEntry(std::string("\0EVIL", 5)), Stop("Bad file name or number"), {}},
      {"nine letters before the dot", OneEntry("ABCDEFGHI.X"), Stop("Bad file name"), {}},
      {"two dots", OneEntry("A.B.C"), Stop("Bad file name"), {}},
      {"leading dot", OneEntry(".PROFILE"), Stop("Bad file name"), {}},
      {"blanks",
       OneEntry(std::string(12, ' ')),
       std::string(12, ' ') + " written\r\n",
       {{"        .   ", ""}}},
  };
  // Each byte stands between two letters, so the name is neither empty nor wrong in length and the
  // byte alone is the reason for the refusal.
  for (const char refused : std::string_view("\"+,;<=>[]|*?\x01\x1F\t\r\n")) {
    // The char is promoted to int, so the label gives a number, such as 9 for a tab, and control
    // bytes stay readable in the trace.
    cases.push_back({"refused byte " + std::to_string(refused),
                     OneEntry(std::string("A") + refused + "B"),
                     Stop("Bad file name"),
                     {}});
  }
  return cases;
}

TEST(HostileArchiveTest, EachEdgeHasItsExactOutcome) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A new root for each case, so no file or link from one case can meet the next.
    TempDir root;
    const fs::path work = root / "work";
    fs::create_directory(work);
    // Written before the setup, because a hard link can be made just to a file that exists.
    WriteFile(work / "T.RES", c.archive);
    if (c.setup) c.setup(work);
    // Taken after the setup and before the run, so any difference later is the tool's doing.
    const auto before = Tree(root.path());

    const ToolRun run = RunToolProcess(QorunBinary(), {work, {"T.RES"}, {}, {}});

    EXPECT_EQ(run.output, kBannerLine + c.output);
    // The expected text decides the status: a failure report contains " in module " and goes with
    // 1, anything else with 0. The negative counts, which print nothing after the banner,
    // therefore expect 0.
    EXPECT_EQ(run.exit_status, c.output.find(" in module ") == std::string::npos ? 0 : 1);
    auto expected = before;
    // Assignment rather than insertion, so a link already listed, such as "-> ../SECRET", gives
    // way to the bytes of the file that replaces it.
    for (const auto& [name, bytes] : c.made) expected["work/" + name] = bytes;
    // Whole trees are compared, so a missing file, a stray one or a changed T.RES fails the case
    // too.
    EXPECT_EQ(Tree(root.path()), expected)
        << "the archive and everything outside stay as they were";
  }
}

}  // namespace
}  // namespace qorun::testing
