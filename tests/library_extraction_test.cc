// Extraction through the C API: what it writes is what qorun writes, and it
// writes nowhere else: not outside the directory, not through a link, not
// over what it must leave alone.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/resource_writer.h"
#include "qorun/archive.h"
#include "tests/support/memory_extraction.h"
#include "tests/support/temp_dir.h"

namespace qorun {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SortedNames;
using testing::TempDir;
using testing::WriteFile;

// The header takes 3 bytes and each directory entry 22, so the data starts at 69. This goes with
// the count of 3 in Archive(): a fourth entry there would move the data by 22.
constexpr std::int32_t kData = 3 + 22 * 3;

// README.TXT, a TITLE.PCX that runs past the end of the file, and then
// `last`, a stored name of the caller's.
std::string Archive(const std::string& last) {
  std::string bytes = EncodeHeader(3);
  bytes += EncodeEntry("readme.txt", kData, 5);
  // The file ends at 69 + 8 = 77. This entry asks for 74 to 80 and finds three bytes, "PCX"; the
  // extraction fills up the other three with zeros.
  bytes += EncodeEntry("title.pcx", kData + 5, 6);
  bytes += EncodeEntry(last, kData, 2);
  return bytes + "helloPCX";
}

class ExtractionTest : public ::testing::Test {
 protected:
  // Writes the archive file beside out_ and opens it. The handle goes into archives_, so a test
  // must not close it itself. A second call with the same name rewrites the same file while the
  // earlier handle is still open, so a loop works with the handle it got last.
  qorun_archive* Open(const std::string& bytes, const std::string& name = "game.res") {
    archive_path_ = dir_ / name;
    WriteFile(archive_path_, bytes);
    qorun_archive* archive = nullptr;
    qorun_error error;
    EXPECT_EQ(qorun_archive_open(archive_path_.c_str(), &archive, &error), QORUN_OK)
        << error.message;
    archives_.push_back(archive);
    return archive;
  }

  // Runs before the members are destroyed, so the handles are closed while dir_ still exists.
  void TearDown() override {
    for (qorun_archive* archive : archives_) qorun_archive_close(archive);
  }

  TempDir dir_;
  fs::path archive_path_;
  // Members are initialised in the order of their declaration, so dir_ must stay above out_: the
  // lambda already creates a directory in it.
  fs::path out_ = [this] {
    fs::create_directory(dir_ / "out");
    return dir_ / "out";
  }();
  std::vector<qorun_archive*> archives_;
};

TEST_F(ExtractionTest, WritesWhatQorunWrites) {
  const std::string bytes = Archive("credits");
  qorun_archive* archive = Open(bytes);
  qorun_error error;
  ASSERT_EQ(qorun_archive_extract(archive, nullptr, out_.c_str(), 0, &error), QORUN_OK)
      << error.message;

  const auto extracted = testing::ExtractInMemory(bytes);
  std::vector<std::string> names;
  for (const auto& [name, file] : extracted.files) {
    names.push_back(name);
    EXPECT_EQ(ReadFile(out_ / name), file) << name;
  }
  EXPECT_EQ(SortedNames(out_), names);
  // The length is given because the literal holds zero bytes; without it the string would end
  // after "PCX".
  EXPECT_EQ(ReadFile(out_ / "TITLE.PCX"), std::string("PCX\0\0\0", 6));

  // From memory, into a directory given by descriptor, which stays open.
  qorun_archive* in_memory = nullptr;
  ASSERT_EQ(qorun_archive_open_memory(bytes.data(), bytes.size(), &in_memory, nullptr), QORUN_OK);
  archives_.push_back(in_memory);
  fs::create_directory(dir_ / "again");
  const int fd = ::open((dir_ / "again").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(qorun_archive_extract_descriptor(in_memory, qorun_archive_find(in_memory, "title.pcx"),
                                             fd, 0, &error),
            QORUN_OK)
      << error.message;
  // Gives 0 only if the library left fd open; had the call closed it, this would fail with EBADF.
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(SortedNames(dir_ / "again"), std::vector<std::string>{"TITLE.PCX"});
  EXPECT_EQ(ReadFile(dir_ / "again" / "TITLE.PCX"), extracted.files.at("TITLE.PCX"));
}

TEST_F(ExtractionTest, RefusesHostileNamesAndWritesNothingOutside) {
  // A way up, an absolute path, a subdirectory, the parent itself and a wildcard. The name stands
  // at index 2 behind two good files, so each round also shows that those are still written.
  for (const std::string name : {"../ESCAPE", "/tmp/ESCAPE", "sub/ESCAPE", "..", "no*star"}) {
    SCOPED_TRACE(name);
    // Without this, the two files of the round before would satisfy the check of names below even
    // if this round wrote nothing.
    for (const auto& file : fs::directory_iterator(out_)) fs::remove(file.path());
    qorun_archive* archive = Open(Archive(name));
    qorun_error error;
    // Every file in front of the stop, then the stop.
    EXPECT_EQ(qorun_archive_extract(archive, nullptr, out_.c_str(), 0, &error), QORUN_REFUSED);
    const char* stop = nullptr;
    ASSERT_EQ(qorun_archive_stop(archive, nullptr, &stop), 1);
    EXPECT_EQ(std::string(error.message), "entry 2 (" + name + "): qorun stops there: " + stop);
    EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"README.TXT", "TITLE.PCX"}));
    // Asked for alone, by its index in the directory, the entry is refused just as in the run over
    // every file.
    EXPECT_EQ(qorun_archive_extract(archive, qorun_archive_directory_entry(archive, 2),
                                    out_.c_str(), 0, &error),
              QORUN_REFUSED);
    // "../ESCAPE" written from out_ would land here, beside the archive.
    EXPECT_EQ(SortedNames(dir_.path()), (std::vector<std::string>{"game.res", "out"}));
  }
}

TEST_F(ExtractionTest, ReplacesALinkNeverWritingThroughIt) {
  qorun_archive* archive = Open(Archive("credits"));
  WriteFile(dir_ / "target", "keep me");
  // One link leads to a file that exists, the other to one that does not. An open that followed
  // them would overwrite "target" and create "nowhere", and both are checked below.
  fs::create_symlink(dir_ / "target", out_ / "README.TXT");
  fs::create_symlink(dir_ / "nowhere", out_ / "TITLE.PCX");  // dangling
  qorun_error error;
  ASSERT_EQ(qorun_archive_extract(archive, nullptr, out_.c_str(), 0, &error), QORUN_OK)
      << error.message;
  EXPECT_EQ(ReadFile(dir_ / "target"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  for (const char* name : {"README.TXT", "TITLE.PCX"}) {
    // symlink_status looks at the name itself; status would follow a link and report a regular
    // file for one that leads to "target".
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / name))) << name;
  }
  EXPECT_EQ(ReadFile(out_ / "README.TXT"), "hello");
  EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"CREDITS", "README.TXT", "TITLE.PCX"}));
}

TEST_F(ExtractionTest, WritesOverTheFilesThatQorunWritesOver) {
  qorun_archive* archive = Open(Archive("credits"));
  WriteFile(dir_ / "target", "keep me");
  // Through the path, and through a descriptor whose stream was read to its end.
  const auto by_path = [&](const qorun_entry* entry, int flags, qorun_error* error) {
    return qorun_archive_extract(archive, entry, out_.c_str(), flags, error);
  };
  const auto by_descriptor = [&](const qorun_entry* entry, int flags, qorun_error* error) {
    const int fd = ::open(out_.c_str(), O_RDONLY | O_DIRECTORY);
    // The copy from dup shares its read position with fd, so reading it to the end leaves fd at
    // the end too. An extraction that listed fd without rewinding would miss the names already
    // there. closedir closes the copy and not fd.
    DIR* stream = ::fdopendir(::dup(fd));
    while (::readdir(stream) != nullptr) {
    }
    ::closedir(stream);
    const qorun_status status = qorun_archive_extract_descriptor(archive, entry, fd, flags, error);
    ::close(fd);
    return status;
  };
  // Both forms go through the same checks and differ in their messages: a path is shown in front
  // of the name, while a descriptor gives the name alone.
  const struct {
    std::function<qorun_status(const qorun_entry*, int, qorun_error*)> extract;
    std::string shown_prefix;
  } forms[] = {{by_path, out_.string() + "/"}, {by_descriptor, ""}};
  for (const auto& [extract, shown_prefix] : forms) {
    SCOPED_TRACE(shown_prefix);
    for (const auto& file : fs::directory_iterator(out_)) fs::remove(file.path());
    // The names on disk differ from the entries' README.TXT and TITLE.PCX in case only. On a
    // case-sensitive file system an exact lookup would miss them and create second files beside
    // them.
    WriteFile(out_ / "readme.txt", "old");
    fs::create_symlink(dir_ / "target", out_ / "Title.Pcx");
    qorun_error error;

    const qorun_entry* readme = qorun_archive_find(archive, "README.TXT");
    EXPECT_EQ(extract(readme, QORUN_EXTRACT_KEEP, &error), QORUN_EXISTS);
    EXPECT_EQ(std::string(error.message), shown_prefix + "readme.txt: File exists");
    EXPECT_EQ(ReadFile(out_ / "readme.txt"), "old");

    ASSERT_EQ(extract(nullptr, 0, &error), QORUN_OK) << error.message;
    EXPECT_EQ(ReadFile(out_ / "readme.txt"), "hello");
    // The link is replaced by a regular file, but the spelling found on disk stays.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / "Title.Pcx")));
    EXPECT_EQ(ReadFile(out_ / "Title.Pcx"), std::string("PCX\0\0\0", 6));
    EXPECT_EQ(ReadFile(dir_ / "target"), "keep me");
    EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"CREDITS", "Title.Pcx", "readme.txt"}));
  }
}

TEST_F(ExtractionTest, KeepsOrReplacesAFileThatIsThere) {
  qorun_archive* archive = Open(Archive("credits"));
  const qorun_entry* readme = qorun_archive_find(archive, "README.TXT");
  WriteFile(out_ / "README.TXT", "old");
  qorun_error error;

  // QORUN_EXTRACT_KEEP acts by what is asked for: with one entry, a file in the way gives
  // QORUN_EXISTS; with null for every file, it is skipped and the call still succeeds.
  EXPECT_EQ(qorun_archive_extract(archive, readme, out_.c_str(), QORUN_EXTRACT_KEEP, &error),
            QORUN_EXISTS);
  EXPECT_EQ(std::string(error.message), (out_ / "README.TXT").string() + ": File exists");
  EXPECT_EQ(ReadFile(out_ / "README.TXT"), "old");
  // Every file: the kept one passed over, the others written.
  EXPECT_EQ(qorun_archive_extract(archive, nullptr, out_.c_str(), QORUN_EXTRACT_KEEP, &error),
            QORUN_OK);
  EXPECT_EQ(ReadFile(out_ / "README.TXT"), "old");
  EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"CREDITS", "README.TXT", "TITLE.PCX"}));

  EXPECT_EQ(qorun_archive_extract(archive, readme, out_.c_str(), 0, &error), QORUN_OK);
  EXPECT_EQ(ReadFile(out_ / "README.TXT"), "hello");
  EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"CREDITS", "README.TXT", "TITLE.PCX"}));
}

TEST_F(ExtractionTest, WritesChosenEntriesInOneCall) {
  qorun_archive* archive = Open(Archive("credits"));
  WriteFile(out_ / "readme.txt", "old");
  const qorun_entry* chosen[] = {qorun_archive_find(archive, "title.pcx"),
                                 qorun_archive_find(archive, "readme.txt")};
  qorun_error error;
  ASSERT_EQ(qorun_archive_extract_entries(archive, chosen, 2, out_.c_str(), 0, &error), QORUN_OK)
      << error.message;
  // The folded name that is there takes the bytes, as in a call of its own.
  EXPECT_EQ(ReadFile(out_ / "readme.txt"), "hello");
  EXPECT_EQ(SortedNames(out_), (std::vector<std::string>{"TITLE.PCX", "readme.txt"}));

  // Both files are there by now. Chosen entries are treated like a single one, so the conflict is
  // reported and not passed over as it is for every file.
  EXPECT_EQ(
      qorun_archive_extract_entries(archive, chosen, 2, out_.c_str(), QORUN_EXTRACT_KEEP, &error),
      QORUN_EXISTS);
  EXPECT_EQ(qorun_archive_extract_entries(archive, chosen, 0, out_.c_str(), 0, &error), QORUN_OK);
  // A null inside the list is a missing entry, not the null that stands for every file. A null
  // list with a count above 0 is a bad argument.
  const qorun_entry* none[] = {nullptr};
  EXPECT_EQ(qorun_archive_extract_entries(archive, none, 1, out_.c_str(), 0, &error),
            QORUN_NO_SUCH_ENTRY);
  EXPECT_EQ(qorun_archive_extract_entries(archive, nullptr, 1, out_.c_str(), 0, &error),
            QORUN_INVALID_ARGUMENT);
}

TEST_F(ExtractionTest, LeavesWhatIsNoFileOfItsOwnAsItIs) {
  // An entry named as qorun names the archive file itself.
  qorun_archive* archive = Open(Archive("game.res"), "GAME.RES");
  fs::create_directory(out_ / "README.TXT");
  // Opening a FIFO for writing normally waits for a reader, so an extraction that did not check
  // the type first could hang here.
  ASSERT_EQ(::mkfifo((out_ / "TITLE.PCX").c_str(), 0600), 0);
  // GAME.RES comes twice: in dir_ its output would be the very archive being read, and in a
  // missing directory the message names the directory alone.
  const struct {
    const char* name;
    std::string directory;
    qorun_status status;
    std::string message;
  } cases[] = {
      {"README.TXT", out_, QORUN_IS_A_DIRECTORY,
       (out_ / "README.TXT").string() + ": Is a directory"},
      {"TITLE.PCX", out_, QORUN_NOT_REGULAR_FILE,
       (out_ / "TITLE.PCX").string() + ": not a regular file: left as it is"},
      {"GAME.RES", dir_.path(), QORUN_REFUSED,
       (dir_ / "GAME.RES").string() + ": is the archive itself: left as it is"},
      {"GAME.RES", dir_ / "missing", QORUN_NOT_FOUND,
       (dir_ / "missing").string() + ": No such file or directory"},
  };
  const std::string archive_bytes = ReadFile(archive_path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qorun_error error;
    EXPECT_EQ(qorun_archive_extract(archive, qorun_archive_find(archive, c.name),
                                    c.directory.c_str(), 0, &error),
              c.status);
    EXPECT_EQ(std::string(error.message), c.message);
  }
  EXPECT_TRUE(fs::is_directory(out_ / "README.TXT"));
  EXPECT_TRUE(fs::is_fifo(out_ / "TITLE.PCX"));
  EXPECT_EQ(ReadFile(archive_path_), archive_bytes);
  EXPECT_EQ(SortedNames(dir_.path()), (std::vector<std::string>{"GAME.RES", "out"}));

  qorun_error error;
  EXPECT_EQ(qorun_archive_extract_descriptor(archive, nullptr, -1, 0, &error),
            QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(qorun_archive_extract(archive, nullptr, nullptr, 0, &error), QORUN_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qorun
