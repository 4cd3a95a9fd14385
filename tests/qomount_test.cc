// qomount end to end: its command line, and real mounts in temporary
// directories compared with what qorun extracts from the same archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/resource_writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/qomount_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;

// The declared size is kept apart from the stored data so that an archive can claim more bytes
// than it holds, or a negative number of them.
struct StoredEntry {
  std::string name;
  std::string data;  // stored behind the directory in this order
  std::int32_t size;
  bool behind_the_end = false;  // the data offset lies past the archive's end
};

// The layout is a 3-byte header, 22 bytes of directory for each entry, then the data in entry
// order. Two entries with 4 and 3 bytes of data give a length of 3 + 44 + 7 = 54 and data offsets
// of 47 and 51. The header holds the count in 16 bits, so this suits no more than 32767 entries.
std::string EncodeArchive(const std::vector<StoredEntry>& entries) {
  // The full length is needed before the first directory entry is written, because an entry behind
  // the end is placed relative to it.
  std::int64_t length = 3 + 22 * std::ssize(entries);
  for (const StoredEntry& entry : entries) length += std::ssize(entry.data);
  std::string directory = EncodeHeader(static_cast<std::int16_t>(entries.size()));
  std::string data;
  auto offset = static_cast<std::int32_t>(3 + 22 * entries.size());
  for (const StoredEntry& entry : entries) {
    const auto at = entry.behind_the_end ? static_cast<std::int32_t>(length + 4096) : offset;
    directory += EncodeEntry(entry.name, at, entry.size);
    data += entry.data;
    // Advances by the bytes really stored, not by the declared size, so a false size does not move
    // the entries that follow.
    offset += static_cast<std::int32_t>(entry.data.size());
  }
  return directory + data;
}

// Every way an entry becomes a file: names in lower case and folded to 8.3,
// a name stored twice (the later wins), sizes of 0 and below, a file of
// several MiB, data that run past the end of the archive and data that lie
// wholly behind it.
std::string MixedArchive() {
  // TAIL.BIN claims 70000 bytes more than its 21 stored ones. It has to stay the last entry with
  // data: anything stored behind it would fill part of that range, and the entry would no longer
  // run past the end as intended.
  const std::string tail = "the last stored bytes";
  return EncodeArchive({
      {"readme.txt", "hello\r\n", 7},
      {"TITLE.PCX", RandomBytes(200 << 10, 1), 200 << 10},
      {"longername", "a long name", 11},
      {"EMPTY.DAT", "", 0},
      {"DUP.TXT", "the first", 9},
      {"BIG.DAT", RandomBytes(9 << 20, 2), 9 << 20},
      {"dup.txt", "the second", 10},
      {"NEG.DAT", "", -5},
      {"ZEROS.DAT", "", 300000, /*behind_the_end=*/true},
      {"TAIL.BIN", tail, static_cast<std::int32_t>(tail.size()) + 70000},
  });
}

// Nine names for ten entries, as DUP.TXT and dup.txt make one file. They are in the order
// SortedNames gives and folded as created, so a change to MixedArchive has to be carried over
// here.
const std::vector<std::string> kMixedNames = {"BIG.DAT",     "DUP.TXT",   "EMPTY.DAT",
                                              "LONGERNA.ME", "NEG.DAT",   "README.TXT",
                                              "TAIL.BIN",    "TITLE.PCX", "ZEROS.DAT"};

std::string Lower(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Compares bytes without printing megabytes when they differ.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // The form with both end iterators stops at the shorter string. Where one is a prefix of the
  // other, the offset reported is the shorter length: abc against abcd differs at 3.
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at offset " << (differ.first - actual.begin());
}

class QomountCommandTest : public ::testing::Test {
 protected:
  // Runs in dir_, so the cases can use short relative names and the messages repeat them exactly
  // as given.
  ToolRun Qomount(std::vector<std::string> arguments) {
    return RunToolProcess(QomountBinary(), {dir_.path(), std::move(arguments), {}, {}});
  }

  TempDir dir_;
};

// Mistakes in the command line exit with 2 and print the usage line; archives and mount points
// that cannot be used exit with 1 and a single message. Output is compared in full, so a changed
// wording has to be changed here too.
TEST_F(QomountCommandTest, RefusesWhatItCannotMountWithoutTouchingFuse) {
  WriteFile(dir_ / "game.res", MixedArchive());
  WriteFile(dir_ / "script.sh", "#!/bin/sh\necho hello\n");
  WriteFile(dir_ / "empty.res", EncodeHeader(0));
  WriteFile(dir_ / "file.txt", "not a directory");
  WriteFile(dir_ / "whole.res", BuildArchive({{"A.TXT", "a"}}));
  // Entries are counted from 0 in the messages: GOOD.TXT is entry 0, and the stop is at entry 1.
  WriteFile(dir_ / "stops.res", EncodeArchive({{"GOOD.TXT", "good", 4}, {"a/b", "bad", 3}}));
  fs::create_directory(dir_ / "mnt");
  fs::create_directory(dir_ / "full");
  WriteFile(dir_ / "full" / "file", "");
  const std::string usage = "usage: qomount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS]\n";

  // Some cases have more than one thing wrong and so pin the order of the checks: game.res is not
  // whole, yet with a missing mount point the mount point is what gets reported. The case for a
  // directory that is not empty uses whole.res, which leaves the mount point as the only cause.
  // The joined -ogid= is reported like the separate form, and umask=0778 fails because 8 is no
  // octal digit.
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    std::string errors;
  } cases[] = {
      {{}, 2, "qomount: no archive given\n" + usage},
      {{"game.res"}, 2, "qomount: no mount point given\n" + usage},
      {{"game.res", "mnt", "more"}, 2, "qomount: unexpected argument 'more'\n" + usage},
      {{"-x", "game.res", "mnt"}, 2, "qomount: unknown option '-x'\n" + usage},
      {{"game.res", "mnt", "-o"}, 2, "qomount: missing argument after `-o'\n" + usage},
      {{"game.res", "mnt", "-o", "uid=12x"}, 2, "qomount: bad value in -o uid=12x\n" + usage},
      {{"game.res", "mnt", "-ogid="}, 2, "qomount: bad value in -o gid=\n" + usage},
      {{"game.res", "mnt", "-o", "umask=0778"}, 2, "qomount: bad value in -o umask=0778\n" + usage},
      {{"game.res", "mnt", "-o", "ro,rw"},
       2,
       "qomount: the mount is read-only: -o rw is refused\n" + usage},
      {{"game.res", "missing"}, 1, "qomount: missing: No such file or directory\n"},
      {{"game.res", "file.txt"}, 1, "qomount: file.txt: Not a directory\n"},
      {{"missing.res", "mnt"}, 1, "qomount: missing.res: No such file or directory\n"},
      {{"mnt", "mnt"}, 1, "qomount: mnt: Is a directory\n"},
      {{"script.sh", "mnt"},
       1,
       "qomount: script.sh: not a resource file: qorun stops at its first entry (Bad file "
       "name)\n"},
      {{"empty.res", "mnt"}, 1, "qomount: empty.res: holds no files\n"},
      {{"game.res", "mnt"},
       1,
       "qomount: game.res: not a whole resource file: data lie behind its end (--force shows it "
       "all the same)\n"},
      {{"stops.res", "mnt"},
       1,
       "qomount: stops.res: not a whole resource file: qorun stops at entry 1 (Bad file name) "
       "(--force shows it all the same)\n"},
      {{"whole.res", "full"},
       1,
       "qomount: full: not empty (-o nonempty mounts over what it holds)\n"},
      // After "--" an operand may look like an option.
      {{"--", "-f", "mnt"}, 1, "qomount: -f: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolRun run = Qomount(c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
  }
  // Several cases name this directory as their mount point, so one check after the loop covers
  // them together.
  EXPECT_FALSE(IsMountPoint(dir_ / "mnt"));
}

TEST_F(QomountCommandTest, ShowsHelpAndVersion) {
  // Help is shown although the mount point is missing, so the option is served before the operands
  // are judged.
  const ToolRun help = Qomount({"game.res", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: qomount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS]\n"))
      << help.output;
  EXPECT_EQ(help.errors, "");
  const ToolRun version = Qomount({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, "qomount " QORUN_VERSION "\n");
}

// /dev hidden in a mount namespace of the child's own: needs root.
TEST_F(QomountCommandTest, SaysSoWhenThereIsNoFuseDevice) {
  WriteFile(dir_ / "game.res", MixedArchive());
  fs::create_directory(dir_ / "mnt");
  // The shell takes the argument after its script as $0, which is how the path of qomount gets in
  // without quoting it into the script. A tmpfs over /dev hides /dev/fuse, and private propagation
  // keeps that mount from reaching the host. --force is there because game.res is not whole and
  // would be refused before the device matters.
  const ToolRun run = RunToolProcess(
      "/usr/bin/unshare",
      {dir_.path(),
       {"--mount", "--propagation", "private", "/bin/sh", "-c",
        "mount -t tmpfs none /dev || exit 99; exec \"$0\" --force game.res mnt", QomountBinary()},
       {},
       {}});
  // Status 99 is the script's own sign that the tmpfs could not be mounted. unshare fails with 1,
  // as qomount does, so its message prefix tells the two apart. Both mean the environment lacks
  // the rights, not that qomount went wrong.
  if (run.exit_status == 99 || (run.exit_status == 1 && run.errors.starts_with("unshare:"))) {
    GTEST_SKIP() << "no mount namespace of our own here: " << run.errors;
  }
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors,
            "qomount: /dev/fuse: No such file or directory (FUSE is not available: load the "
            "fuse module)\n");
}

class QomountMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QORUN_SKIP_WITHOUT_FUSE();
    WriteFile(archive_, MixedArchive());
    fs::create_directory(mount_point_);
  }

  // A sanitizer build's daemon reports what it found as it ends.
  void TearDown() override {
    const std::string errors = ReadFile(log_);
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  }

  // The mixed archive is not whole: only --force mounts it.
  std::unique_ptr<QomountDaemon> Mount(const std::vector<std::string>& extra = {"--force"}) {
    auto daemon =
        std::make_unique<QomountDaemon>(archive_, mount_point_, dir_ / "qomount.log", extra);
    EXPECT_TRUE(daemon->mounted()) << daemon->errors();
    return daemon;
  }

  // What qorun writes for the archive, into a directory of its own.
  fs::path Extract() {
    const fs::path extracted = dir_ / "extracted";
    fs::create_directory(extracted);
    const ToolRun run = RunToolProcess(QorunBinary(), {extracted, {"../game.res"}, {}, {}});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    return extracted;
  }

  void ExpectSameFiles(const fs::path& extracted) {
    // Comparing the names first catches files that are missing and files that should not be there;
    // the loop alone would miss the latter. Each file is then read under its created name and in
    // lower case.
    ASSERT_EQ(SortedNames(mount_point_), SortedNames(extracted));
    for (const std::string& name : SortedNames(extracted)) {
      SCOPED_TRACE(name);
      const std::string expected = ReadFile(extracted / name);
      EXPECT_TRUE(SameBytes(ReadFile(mount_point_ / name), expected));
      EXPECT_TRUE(SameBytes(ReadFile(mount_point_ / Lower(name)), expected));
    }
  }

  // The paths below are built from dir_, and members are initialised in the order of declaration,
  // so it has to stay in front of them.
  TempDir dir_;
  fs::path archive_ = dir_ / "game.res";
  fs::path mount_point_ = dir_ / "mnt";
  fs::path log_ = dir_ / "qomount.log";
};

TEST_F(QomountMountTest, ShowsExactlyWhatQorunExtracts) {
  const fs::path extracted = Extract();
  ASSERT_EQ(SortedNames(extracted), kMixedNames);
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());

  ExpectSameFiles(extracted);
  struct stat archive_status {};
  ASSERT_EQ(::stat(archive_.c_str(), &archive_status), 0);
  for (const std::string& name : kMixedNames) {
    SCOPED_TRACE(name);
    struct stat status {};
    ASSERT_EQ(::stat((mount_point_ / name).c_str(), &status), 0);
    // The whole mode is compared, file type included, so a wrong type fails as surely as a wrong
    // permission bit.
    EXPECT_EQ(status.st_mode, S_IFREG | 0444);
    EXPECT_EQ(status.st_size, static_cast<off_t>(fs::file_size(extracted / name)));
    // The archive stores no time that the mount shows: each file carries the archive's own
    // modification time, down to the nanosecond.
    EXPECT_EQ(status.st_mtim.tv_sec, archive_status.st_mtim.tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, archive_status.st_mtim.tv_nsec);
  }
  struct stat directory {};
  ASSERT_EQ(::stat(mount_point_.c_str(), &directory), 0);
  EXPECT_EQ(directory.st_mode, S_IFDIR | 0555);

  // A second opinion from a separate program, which walks the directory and reads the files in its
  // own way.
  const ToolRun diff =
      RunToolProcess("/usr/bin/diff", {dir_.path(), {"-r", "mnt", "extracted"}, {}, {}});
  EXPECT_EQ(diff.exit_status, 0) << diff.output << diff.errors;
}

TEST_F(QomountMountTest, FindsAFileInAnyLetterCaseAndNothingElse) {
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  // Gives 0 for a name that is not found. errno is cleared first so that the ENOENT checked
  // further down comes from this stat and not from an earlier call. Equal inode numbers show that
  // two spellings lead to the same file, which equal contents would not prove.
  auto inode_of = [&](const std::string& name) -> ino_t {
    struct stat status {};
    errno = 0;
    return ::stat((mount_point_ / name).c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t title = inode_of("TITLE.PCX");
  ASSERT_NE(title, 0u);
  for (const char* spelling : {"title.pcx", "Title.Pcx", "tItLe.PcX"}) {
    EXPECT_EQ(inode_of(spelling), title) << spelling;
  }
  // The spelling that the name rules fold to the created name finds it too.
  EXPECT_EQ(inode_of("longername"), inode_of("LONGERNA.ME"));
  // Near misses: a prefix, a longer name, a base without its extension, a name that is simply
  // absent, and one with a colon that the name rules refuse. The last must also give ENOENT, not
  // an error of its own.
  for (const char* miss : {"TITLE.PC", "TITLE.PCX.BAK", "TITLE", "nothere", "a:b"}) {
    EXPECT_EQ(inode_of(miss), 0u) << miss;
    EXPECT_EQ(errno, ENOENT) << miss;
  }
}

// Far more names than one listing request holds: each comes once, in order.
TEST_F(QomountMountTest, ListsALargeDirectoryInFullAndEachNameOnce) {
  std::vector<StoredFile> files;
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    // Counting from 10000 keeps the numbers at five digits, so the names run from F10000.DAT to
    // F14999.DAT, fit 8.3 unchanged, and sort in the order they are stored.
    std::snprintf(name, sizeof name, "F%05d.DAT", 10000 + i);
    names.push_back(name);
    files.push_back({names.back(), std::to_string(i)});
  }
  WriteFile(archive_, BuildArchive(files));
  const auto daemon = Mount({});  // a whole archive: no --force
  ASSERT_TRUE(daemon->mounted());
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(mount_point_)) {
    listed.push_back(entry.path().filename().string());
  }
  // The names are compared as listed, without sorting, so a repeated, lost or misplaced name at
  // the border between two requests would show.
  EXPECT_EQ(listed, names);
  EXPECT_EQ(ReadFile(mount_point_ / "f14999.dat"), "4999");
}

TEST_F(QomountMountTest, RefusesEveryWriteWithEROFS) {
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  struct stat before {};
  ASSERT_EQ(::stat(archive_.c_str(), &before), 0);
  const std::string file = (mount_point_ / "README.TXT").string();
  const std::string fresh = (mount_point_ / "NEW.TXT").string();
  // An open that should fail, made harmless where it does not.
  auto open_with = [](const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd >= 0) ::close(fd);
    return fd < 0 ? -1 : 0;
  };

  const struct {
    const char* operation;
    std::function<int()> call;
  } cases[] = {
      {"open for writing", [&] { return open_with(file, O_WRONLY); }},
      {"open for reading and writing", [&] { return open_with(file, O_RDWR); }},
      {"open with O_TRUNC", [&] { return open_with(file, O_RDONLY | O_TRUNC); }},
      {"create", [&] { return open_with(fresh, O_WRONLY | O_CREAT); }},
      {"mkdir", [&] { return ::mkdir(fresh.c_str(), 0755); }},
      {"mkfifo", [&] { return ::mkfifo(fresh.c_str(), 0644); }},
      {"symlink", [&] { return ::symlink("README.TXT", fresh.c_str()); }},
      {"link", [&] { return ::link(file.c_str(), fresh.c_str()); }},
      {"unlink", [&] { return ::unlink(file.c_str()); }},
      {"rename", [&] { return ::rename(file.c_str(), fresh.c_str()); }},
      {"chmod", [&] { return ::chmod(file.c_str(), 0644); }},
      {"chown", [&] { return ::chown(file.c_str(), 0, 0); }},
      {"truncate", [&] { return ::truncate(file.c_str(), 0); }},
      {"utimensat", [&] { return ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }},
      {"setxattr", [&] { return ::setxattr(file.c_str(), "user.note", "x", 1, 0); }},
  };
  for (const auto& c : cases) {
    // Cleared for each operation, or the EROFS of one case could stand in for the next.
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.operation;
    EXPECT_EQ(errno, EROFS) << c.operation;
  }
  // Beyond the error codes, neither the mounted file nor the archive may have changed; the
  // archive's modification time would betray even a write of identical bytes. The comparison
  // relies on RandomBytes giving the same bytes for the same size and seed.
  EXPECT_EQ(ReadFile(mount_point_ / "README.TXT"), "hello\r\n");
  EXPECT_TRUE(SameBytes(ReadFile(archive_), MixedArchive()));
  struct stat after {};
  ASSERT_EQ(::stat(archive_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(QomountMountTest, KeepsServingTheArchiveItOpenedWhenANewOneIsRenamedIntoPlace) {
  // Extracted before the archive is replaced: afterwards game.res holds only the packed other.txt
  // and could not serve as the reference.
  const fs::path extracted = Extract();
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  // qopack writes the new archive beside the old one and renames it over it.
  WriteFile(dir_ / "other.txt", "other");
  const ToolRun packed =
      RunToolProcess(QopackBinary(), {dir_.path(), {"create", "game.res", "other.txt"}, {}, {}});
  ASSERT_EQ(packed.exit_status, 0) << packed.errors;
  // Makes sure the name really leads to a new archive by now; without that the comparison below
  // would prove nothing. The daemon goes on reading the old file, which lives on without a name
  // while it is held open.
  ASSERT_FALSE(SameBytes(ReadFile(archive_), MixedArchive()));

  ExpectSameFiles(extracted);
}

TEST_F(QomountMountTest, ConcurrentReadersSeeTheExtractedBytes) {
  const fs::path extracted = Extract();
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  std::vector<std::pair<std::string, std::string>> files;
  // Loaded before the threads start, so they share the expected bytes for reading only.
  for (const std::string& name : kMixedNames) files.emplace_back(name, ReadFile(extracted / name));

  constexpr std::size_t kRandomReaders = 6;
  constexpr std::size_t kWholeReaders = 2;
  // Sized in full up front with one slot per thread: no two threads write the same string, and the
  // vector is not resized while they run. The main thread reports the slots after the joins.
  std::vector<std::string> failures(kRandomReaders + kWholeReaders);
  std::vector<std::thread> readers;
  for (std::size_t reader = 0; reader < kRandomReaders; ++reader) {
    // Ranges anywhere, past the end and across the end of the stored bytes.
    readers.emplace_back([&, reader] {
      std::mt19937 generator(static_cast<unsigned>(reader));
      std::vector<char> buffer(300 << 10);
      for (int i = 0; i < 200 && failures[reader].empty(); ++i) {
        const auto& [name, bytes] = files[generator() % files.size()];
        // Goes up to 99 bytes past the end, so an empty file gets requests too. Such a read must
        // return nothing. One that starts inside the file is expected to stop at its end, which
        // substr does by itself for the expected bytes.
        const std::size_t offset = generator() % (bytes.size() + 100);
        const std::size_t count = 1 + generator() % buffer.size();
        const int fd = ::open((mount_point_ / Lower(name)).c_str(), O_RDONLY);
        const ssize_t read = ::pread(fd, buffer.data(), count, static_cast<off_t>(offset));
        ::close(fd);
        const std::string expected = offset < bytes.size() ? bytes.substr(offset, count) : "";
        // The negative result has to be tested first: converted to an unsigned size it would be a
        // huge length. A failed open ends up here as well, since pread on -1 fails.
        if (read < 0 || std::string(buffer.data(), static_cast<std::size_t>(read)) != expected) {
          failures[reader] = name + ": " + std::to_string(count) + " bytes at " +
                             std::to_string(offset) + " read wrong";
        }
      }
    });
  }
  const std::string big = ReadFile(extracted / "BIG.DAT");
  // Two sequential readers of the largest file run beside the random ones, so long reads and
  // scattered ones overlap.
  for (std::size_t reader = 0; reader < kWholeReaders; ++reader) {
    readers.emplace_back([&, reader] {
      if (!SameBytes(ReadFile(mount_point_ / "BIG.DAT"), big)) {
        failures[kRandomReaders + reader] = "BIG.DAT read in full differs";
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(QomountMountTest, WarnsWhereQorunStopsAndShowsTheFilesInFrontOfIt) {
  // Replaces the mixed archive that SetUp wrote, before the daemon opens it. AFTER.TXT is valid by
  // itself but stands behind the entry where qorun stops, so it must not appear.
  WriteFile(archive_,
            EncodeArchive({{"GOOD.TXT", "good", 4}, {"a/b", "bad", 3}, {"AFTER.TXT", "after", 5}}));
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  EXPECT_EQ(SortedNames(mount_point_), std::vector<std::string>{"GOOD.TXT"});
  EXPECT_EQ(ReadFile(mount_point_ / "good.txt"), "good");
  // The warning carries the full path because the daemon was given the archive that way, unlike
  // the relative names in the command-line tests.
  EXPECT_EQ(daemon->errors(), "qomount: " + archive_.string() +
                                  ": warning: qorun stops at entry 1 (Bad file name): only the "
                                  "entries in front of it are shown\n");
}

TEST_F(QomountMountTest, FusermountUnmountsAndTheDaemonEnds) {
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  ASSERT_TRUE(Unmount(mount_point_));
  // Waiting comes after the unmount because that is what ends the daemon; a status of 0 shows it
  // took this for a normal end.
  EXPECT_EQ(daemon->Wait(), 0);
  EXPECT_FALSE(IsMountPoint(mount_point_));
}

TEST_F(QomountMountTest, AKilledDaemonLeavesNoMountBehind) {
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  ASSERT_EQ(::kill(daemon->pid(), SIGKILL), 0);
  // SIGKILL cannot be caught, so the daemon has no chance to unmount and the mount has to be
  // removed from outside it. That happens some time after the kill, hence the polling.
  EXPECT_TRUE(WaitFor([&] { return !IsMountPoint(mount_point_); }))
      << "the mount outlived its daemon";
  EXPECT_TRUE(fs::is_empty(mount_point_));
}

TEST_F(QomountMountTest, WithoutDashFMountsInTheBackgroundAndReturns) {
  // No daemon to end by its PID here: the unmount ends it.
  struct LazyUnmount {
    fs::path path;
    ~LazyUnmount() {
      if (IsMountPoint(path)) Unmount(path, /*lazy=*/true);
    }
  } cleanup{mount_point_};
  const ToolRun run =
      RunToolProcess(QomountBinary(), {dir_.path(), {"--force", "game.res", "mnt"}, {}, {}});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  // Checked at once, without polling: when the command returns with 0 the mount must already be
  // usable.
  ASSERT_TRUE(IsMountPoint(mount_point_));
  EXPECT_EQ(ReadFile(mount_point_ / "readme.txt"), "hello\r\n");
  EXPECT_TRUE(Unmount(mount_point_));
  EXPECT_FALSE(IsMountPoint(mount_point_));
}

// With standard input closed the archive would get descriptor 0, which the
// daemon replaces with /dev/null as it leaves the terminal.
TEST_F(QomountMountTest, ServesTheArchiveWhenStartedWithStandardInputClosed) {
  struct LazyUnmount {
    fs::path path;
    ~LazyUnmount() {
      if (IsMountPoint(path)) Unmount(path, /*lazy=*/true);
    }
  } cleanup{mount_point_};
  // The shell closes descriptor 0 with <&- and then replaces itself by qomount, which so starts
  // without it. $0 is the path passed after the script.
  const ToolRun run = RunToolProcess(
      "/bin/sh",
      {dir_.path(), {"-c", "exec \"$0\" --force game.res mnt <&-", QomountBinary()}, {}, {}});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  ASSERT_TRUE(IsMountPoint(mount_point_));
  EXPECT_EQ(ReadFile(mount_point_ / "readme.txt"), "hello\r\n");
  // 200 KiB of known bytes, made again from the same size and seed as in MixedArchive, show that
  // reads still reach the archive. Reads from /dev/null would find no data.
  EXPECT_TRUE(SameBytes(ReadFile(mount_point_ / "TITLE.PCX"), RandomBytes(200 << 10, 1)));
  EXPECT_TRUE(Unmount(mount_point_));
}

// libfuse's own options reach it (-s: one thread), and qomount's own give
// every file the owner and mode asked for.
TEST_F(QomountMountTest, TakesLibfuseOptionsAndTheOwnerAndModeOfTheFiles) {
  // The umask takes bits away from the modes shown otherwise: 0444 without 027 is 0440 for files,
  // and 0555 without 027 is 0550 for the directory. The options come both as -o with a separate
  // list and joined to it, and both forms must work.
  const auto daemon = Mount({"--force", "-s", "-o", "uid=123,gid=456", "-oumask=027"});
  ASSERT_TRUE(daemon->mounted());
  struct stat file {
  }, directory{};
  ASSERT_EQ(::stat((mount_point_ / "README.TXT").c_str(), &file), 0);
  ASSERT_EQ(::stat(mount_point_.c_str(), &directory), 0);
  EXPECT_EQ(file.st_uid, 123u);
  EXPECT_EQ(file.st_gid, 456u);
  EXPECT_EQ(file.st_mode, S_IFREG | 0440);
  EXPECT_EQ(directory.st_mode, S_IFDIR | 0550);
  EXPECT_EQ(ReadFile(mount_point_ / "readme.txt"), "hello\r\n");
}

// A mount would hide what the mount point shows: refused unless -o nonempty.
TEST_F(QomountMountTest, MountsOverAMountOrFilesOnlyWithNonempty) {
  const auto daemon = Mount();
  ASSERT_TRUE(daemon->mounted());
  // The first daemon is still serving mnt, so this attempt meets a live mount, not a directory
  // with files in it. --force applies to the archive alone and does not lift the refusal.
  const ToolRun again =
      RunToolProcess(QomountBinary(), {dir_.path(), {"--force", "game.res", "mnt"}, {}, {}});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.errors, "qomount: mnt: already a mount point (-o nonempty mounts over it)\n");

  fs::create_directory(dir_ / "full");
  WriteFile(dir_ / "full" / "hidden.txt", "hidden");
  // The second daemon writes a log of its own, as the first is still running with qomount.log.
  QomountDaemon over(archive_, dir_ / "full", dir_ / "over.log", {"--force", "-o", "nonempty"});
  ASSERT_TRUE(over.mounted()) << over.errors();
  // Just the archive's names: hidden.txt is covered by the mount and must not be mixed in.
  EXPECT_EQ(SortedNames(dir_ / "full"), kMixedNames);
}

// An archive cut short under the mount: a reader gets EIO where the bytes
// are gone, never a short file, and the daemon prints nothing of libfuse's.
TEST_F(QomountMountTest, AnArchiveCutShortGivesEIONotAShortRead) {
  const std::string big = RandomBytes(8 << 20, 3);
  WriteFile(archive_, BuildArchive({{"BIG.DAT", big}}));
  const auto daemon = Mount({});
  ASSERT_TRUE(daemon->mounted());
  // Cut after the mount, so the daemon still goes by the 8 MiB it found when it opened the
  // archive. This differs from TAIL.BIN, whose bytes were missing from the start and which is
  // shown as qorun extracts it: here bytes that were once there are gone, and that has to be an
  // error.
  ASSERT_EQ(::truncate(archive_.c_str(), 2 << 20), 0);

  const int fd = ::open((mount_point_ / "BIG.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string read_back;
  std::vector<char> buffer(1 << 16);
  ssize_t got = 0;
  // Ends on 0 at the end of the file or on -1 for an error. got is kept after the loop because it
  // tells the two apart, and a 0 here would be the short file that must not happen.
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
    read_back.append(buffer.data(), static_cast<std::size_t>(got));
  // Saved at once, since close may overwrite errno.
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EIO);
  EXPECT_LT(read_back.size(), big.size());
  // How much arrives before the error depends on how the reads are split into requests, so no
  // exact count is expected; what did arrive must be the true beginning of the file.
  EXPECT_TRUE(SameBytes(read_back, big.substr(0, read_back.size())));
  // The size stays the one declared in the archive, so a reader can tell that bytes are missing.
  EXPECT_EQ(fs::file_size(mount_point_ / "BIG.DAT"), big.size());
  EXPECT_EQ(daemon->errors(), "");
}

}  // namespace
}  // namespace qorun::testing
