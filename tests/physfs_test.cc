// The PhysicsFS archiver through PhysicsFS itself: mounted resource files
// list and read as qorun extracts them; other files are left to others.
#include "qorun/physfs.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_extraction.h"
#include "tests/support/temp_dir.h"

namespace qorun {
namespace {

using testing::BuildArchive;
using testing::TempDir;
using testing::WriteFile;

TEST(PhysfsRegisterTest, FailsOutsideAnInitialisationWithoutCrashing) {
  // PhysicsFS holds no error code outside an initialisation.
  EXPECT_EQ(qorun_physfs_register(), 0);
  // The failed call must leave the error state as it was, since there is nowhere to keep a code
  // yet.
  EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_OK);
  ASSERT_NE(PHYSFS_init(nullptr), 0);
  EXPECT_NE(qorun_physfs_register(), 0);
  EXPECT_EQ(qorun_physfs_register(), 0);  // once per initialisation
  EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_DUPLICATE);
  ASSERT_NE(PHYSFS_deinit(), 0);
  // The registration ended with PHYSFS_deinit, so the state is again that of the first call.
  EXPECT_EQ(qorun_physfs_register(), 0);
}

// Registration lasts for one initialisation, so each test initialises, registers and deinitialises
// anew. TearDown runs before dir_ is destroyed, which means PhysicsFS has let go of the mounted
// files by the time their directory goes.
class PhysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(PHYSFS_init(nullptr), 0) << Error();
    ASSERT_NE(qorun_physfs_register(), 0) << Error();
  }
  void TearDown() override { PHYSFS_deinit(); }

  static std::string Error() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    WriteFile(path, bytes);
    return path;
  }

  // PhysicsFS ends the list with a null pointer and owns its memory, so the names are copied into
  // the set before the list is freed. The set also makes the comparison independent of the order
  // in which PhysicsFS lists.
  static std::set<std::string> List(const char* directory) {
    std::set<std::string> names;
    char** list = PHYSFS_enumerateFiles(directory);
    for (char** name = list; *name != nullptr; ++name) names.insert(*name);
    PHYSFS_freeList(list);
    return names;
  }

  static std::string ReadWhole(const char* name) {
    PHYSFS_File* file = PHYSFS_openRead(name);
    EXPECT_NE(file, nullptr) << name << ": " << Error();
    // EXPECT records the failure but goes on, so this return keeps the null handle from the calls
    // below; the caller then compares against an empty string.
    if (file == nullptr) return {};
    std::string bytes(static_cast<std::size_t>(PHYSFS_fileLength(file)), '\0');
    EXPECT_EQ(PHYSFS_readBytes(file, bytes.data(), bytes.size()),
              static_cast<PHYSFS_sint64>(bytes.size()));
    PHYSFS_close(file);
    return bytes;
  }

  TempDir dir_;
};

// Five entries make four files: readme.txt and README.TXT fold to one name. The expected contents
// are taken from an extraction of the same bytes, so the test does not decide for itself which of
// the two wins.
const std::string kGame = BuildArchive({{"TITLE.PCX", "pcx image bytes"},
                                        {"readme.txt", "read me"},
                                        {"longername", std::string(5000, 'L')},
                                        {"empty", ""},
                                        {"README.TXT", "replaced"}});

TEST_F(PhysfsTest, MountsListsAndReadsWhatQorunExtracts) {
  // The extraction is the reference for names, sizes and contents, so mount and extractor cannot
  // drift apart unnoticed.
  const auto extracted = testing::ExtractInMemory(kGame);
  ASSERT_FALSE(extracted.failure_report);
  ASSERT_NE(PHYSFS_mount(Write("tarvo.res", kGame).c_str(), "/", 1), 0) << Error();
  std::set<std::string> names;
  for (const auto& [name, bytes] : extracted.files) names.insert(name);
  EXPECT_EQ(List("/"), names);
  for (const auto& [name, bytes] : extracted.files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadWhole(name.c_str()), bytes);
    PHYSFS_Stat stat;
    ASSERT_NE(PHYSFS_stat(name.c_str(), &stat), 0);
    EXPECT_EQ(stat.filetype, PHYSFS_FILETYPE_REGULAR);
    EXPECT_EQ(stat.filesize, std::ssize(bytes));
    EXPECT_NE(stat.readonly, 0);
  }
  // Any case finds a file, the DOS way.
  EXPECT_EQ(ReadWhole("title.pcx"), "pcx image bytes");
  EXPECT_EQ(ReadWhole("Longerna.me"), std::string(5000, 'L'));
  EXPECT_EQ(PHYSFS_openRead("nothere.txt"), nullptr);
  EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_NOT_FOUND);
  // Listing a file instead of a directory gives no names.
  EXPECT_TRUE(List("TITLE.PCX").empty());
}

TEST_F(PhysfsTest, SeeksTellsAndKnowsTheLength) {
  ASSERT_NE(PHYSFS_mount(Write("tarvo.res", kGame).c_str(), "/", 1), 0) << Error();
  PHYSFS_File* file = PHYSFS_openRead("longername");
  ASSERT_NE(file, nullptr) << Error();
  EXPECT_EQ(PHYSFS_fileLength(file), 5000);
  char bytes[4] = {};
  // Two bytes before the end of 5000: the four-byte read below returns 2, and only after that read
  // is the end of file reported.
  ASSERT_NE(PHYSFS_seek(file, 4998), 0);
  EXPECT_EQ(PHYSFS_tell(file), 4998);
  EXPECT_EQ(PHYSFS_readBytes(file, bytes, sizeof bytes), 2);
  EXPECT_NE(PHYSFS_eof(file), 0);
  // One past the end is refused, and the handle stays usable: the next seek goes back to 0 and
  // reads on from there.
  EXPECT_EQ(PHYSFS_seek(file, 5001), 0);
  ASSERT_NE(PHYSFS_seek(file, 0), 0);
  EXPECT_EQ(PHYSFS_readBytes(file, bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), "LLLL");
  PHYSFS_close(file);
}

// A resource file stored in another: PhysicsFS reads the inner one through
// duplicates of the outer entry's reader.
TEST_F(PhysfsTest, MountsAnArchiveStoredInAnArchive) {
  const std::string inner = BuildArchive({{"deep.txt", "inside"}, {"other", "more"}});
  ASSERT_NE(PHYSFS_mount(Write("outer.res", BuildArchive({{"inner.res", inner}})).c_str(), "/", 1),
            0)
      << Error();
  // Once mountHandle succeeds the handle belongs to PhysicsFS, which closes it when the archive is
  // unmounted; that is why the test has no PHYSFS_close for it. The outer archive has to stay
  // mounted, as the inner one is read through it.
  PHYSFS_File* handle = PHYSFS_openRead("INNER.RES");
  ASSERT_NE(handle, nullptr) << Error();
  ASSERT_NE(PHYSFS_mountHandle(handle, "inner.res", "/in", 1), 0) << Error();
  EXPECT_EQ(List("/in"), (std::set<std::string>{"DEEP.TXT", "OTHER"}));
  EXPECT_EQ(ReadWhole("in/deep.txt"), "inside");
  EXPECT_EQ(ReadWhole("in/Other"), "more");
}

TEST_F(PhysfsTest, LeavesFilesThatAreNotPlainlyResourceFiles) {
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string one_entry = BuildArchive({{"a.txt", "abc"}});
  // Every case breaks one thing that a mount depends on. The one-entry archive is 3 bytes of
  // header, 22 of directory and 3 of data, 28 in all: cut to 20 it ends inside the directory, cut
  // to 27 it lacks the last byte of data. The two-byte case needs its explicit length because the
  // second byte is a NUL.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"random bytes", noise},
      {"two bytes", std::string("\x01\x00", 2)},
      {"no entries", EncodeHeader(0) + "padding"},
      {"a negative count", EncodeHeader(-3) + std::string(100, 'x')},
      {"a directory past the end", one_entry.substr(0, 20)},
      {"data past the end", one_entry.substr(0, one_entry.size() - 1)},
      {"a name qorun refuses", BuildArchive({{"ok", "1"}, {"bad|name", "2"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PHYSFS_mount(Write("some.dat", c.bytes).c_str(), "/", 1), 0);
    // PhysicsFS gives this code when no archiver claims a file, so the archiver has declined it
    // and not failed on it.
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_UNSUPPORTED);
  }
}

}  // namespace
}  // namespace qorun
