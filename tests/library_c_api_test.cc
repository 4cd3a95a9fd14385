// libqorun's C API: the same archive as the C++ API sees it, and every way a
// call can fail coming back as a status and a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "format/resource_writer.h"
#include "qorun/archive.h"
#include "qorun/writer.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace qorun {
namespace {

using testing::TempDir;
using testing::WriteFile;

// TITLE.PCX and a later "readme" that replaces "README", then a refused name.
std::string SampleArchive() {
  std::string bytes = EncodeHeader(4);
  // Four entries of 22 bytes after a header of 3 put the data at 91: "abc" at 91 to 93, "PCX" at
  // 94 to 96, and the end of the file at 97.
  const std::int32_t data = 3 + 22 * 4;
  bytes += EncodeEntry("README", data, 3);
  // The size says 6 but just 3 bytes are stored, so a read has to fill the other 3 with zeros.
  bytes += EncodeEntry("title.pcx", data + 3, 6);
  // Starts one byte into the data of "README", so the two differ in content: "bc" here, "abc"
  // there.
  bytes += EncodeEntry("readme", data + 1, 2);
  // The star is not allowed in a name, so the directory stops at index 3.
  bytes += EncodeEntry("no*star", data, 1);
  return bytes + "abcPCX";
}

class CApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "tarvo.res").string();
    WriteFile(path_, SampleArchive());
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(CApiTest, OpensFindsAndReads) {
  qorun_archive* archive = nullptr;
  qorun_error error;
  ASSERT_EQ(qorun_archive_open(path_.c_str(), &archive, &error), QORUN_OK) << error.message;
  // Success fills in the error as well, so the caller may look at it either way.
  EXPECT_EQ(error.status, QORUN_OK);

  // Four entries in the directory leave two files: "readme" takes the place of "README", and the
  // refused entry is not a file.
  ASSERT_EQ(qorun_archive_entry_count(archive), 2u);
  // `name` is the folded output name and `stored_name` the spelling in the archive.
  EXPECT_STREQ(qorun_archive_entry(archive, 0)->name, "TITLE.PCX");
  EXPECT_STREQ(qorun_archive_entry(archive, 1)->stored_name, "readme");
  // An index one past the last gives null, in this list and in the directory below.
  EXPECT_EQ(qorun_archive_entry(archive, 2), nullptr);
  ASSERT_EQ(qorun_archive_directory_count(archive), 4u);
  // The refused entry stays in the directory, with an empty name because none could be made from
  // "no*star".
  EXPECT_STREQ(qorun_archive_directory_entry(archive, 3)->name, "");
  EXPECT_EQ(qorun_archive_directory_entry(archive, 4), nullptr);

  size_t index = 0;
  const char* message = nullptr;
  // The stop is reported by a result of 1, with the index of the refused entry and the same text
  // that the tool prints.
  EXPECT_EQ(qorun_archive_stop(archive, &index, &message), 1);
  EXPECT_EQ(index, 3u);
  EXPECT_STREQ(message, "Bad file name");

  const qorun_entry* title = qorun_archive_find(archive, "Title.Pcx");
  // The pointers themselves are equal: find hands out the archive's own entry, not a copy.
  ASSERT_EQ(title, qorun_archive_entry(archive, 0));
  EXPECT_EQ(qorun_archive_find(archive, "README"), qorun_archive_entry(archive, 1));
  EXPECT_EQ(qorun_archive_find(archive, "no*star"), nullptr);

  char buffer[8] = {};
  size_t read = 0;
  ASSERT_EQ(qorun_archive_read(archive, title, 1, buffer, sizeof buffer, &read, nullptr), QORUN_OK);
  // From position 1 of a 6-byte entry 5 bytes remain: the stored "CX" and three zeros. The buffer
  // has room for 8, so `read` has to say where the data ends.
  EXPECT_EQ(std::string(buffer, read), std::string("CX\0\0\0", 5));
  // A replaced entry of the directory reads all the same.
  ASSERT_EQ(qorun_archive_read(archive, qorun_archive_directory_entry(archive, 0), 0, buffer, 8,
                               &read, nullptr),
            QORUN_OK);
  EXPECT_EQ(std::string(buffer, read), "abc");

  EXPECT_EQ(qorun_archive_file_size(archive), SampleArchive().size());
  EXPECT_GE(qorun_archive_descriptor(archive), 0);
  qorun_archive_close(archive);
  // Closing null does nothing, so cleanup code needs no test of its own.
  qorun_archive_close(nullptr);
}

TEST_F(CApiTest, OpeningFailsWithAStatusAndAMessage) {
  std::filesystem::create_directory(dir_ / "folder");
  // One name of 300 characters is more than Linux allows in a path component, and the open is
  // still expected to give QORUN_NOT_FOUND.
  const std::string long_path = (dir_ / std::string(300, 'x')).string();
  const struct {
    std::string path;
    qorun_status status;
    std::string message;
  } cases[] = {
      {(dir_ / "missing.res").string(), QORUN_NOT_FOUND,
       (dir_ / "missing.res").string() + ": No such file or directory"},
      {(dir_ / "folder").string(), QORUN_IS_A_DIRECTORY,
       (dir_ / "folder").string() + ": Is a directory"},
      {"/dev/null", QORUN_NOT_REGULAR_FILE, "/dev/null: not a regular file"},
      // Cut to fit, still ended.
      {long_path, QORUN_NOT_FOUND, long_path.substr(0, QORUN_MESSAGE_SIZE - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts as a pointer that is not null, so the check for null below proves that a failed open
    // writes it.
    qorun_archive* archive = reinterpret_cast<qorun_archive*>(&archive);
    qorun_error error;
    EXPECT_EQ(qorun_archive_open(c.path.c_str(), &archive, &error), c.status);
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(error.status, c.status);
    // The message is a char array compared with a std::string, so this checks the text up to its
    // NUL.
    EXPECT_EQ(error.message, c.message);
    // Without a qorun_error the status alone.
    EXPECT_EQ(qorun_archive_open(c.path.c_str(), &archive, nullptr), c.status);
  }
  EXPECT_STREQ(qorun_status_text(QORUN_NOT_FOUND), "not found");
}

TEST_F(CApiTest, RefusesBadArguments) {
  qorun_archive* archive = nullptr;
  qorun_error error;
  EXPECT_EQ(qorun_archive_open(nullptr, &archive, &error), QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(qorun_archive_open(path_.c_str(), nullptr, &error), QORUN_INVALID_ARGUMENT);
  // Each pair of calls spoils one argument at a time, so no other argument can be the cause of the
  // status.
  EXPECT_EQ(qorun_archive_open_descriptor(-1, &archive, &error), QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(qorun_archive_open_descriptor(0, nullptr, &error), QORUN_INVALID_ARGUMENT);

  ASSERT_EQ(qorun_archive_open(path_.c_str(), &archive, nullptr), QORUN_OK);
  const qorun_entry* entry = qorun_archive_entry(archive, 0);
  char byte = 0;
  // A value that no read here gives, so the zero checked below must have been written by the
  // refused call.
  size_t read = 7;
  EXPECT_EQ(qorun_archive_read(nullptr, entry, 0, &byte, 1, &read, &error), QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(qorun_archive_read(archive, nullptr, 0, &byte, 1, &read, &error),
            QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(qorun_archive_read(archive, entry, 0, nullptr, 1, &read, &error),
            QORUN_INVALID_ARGUMENT);
  EXPECT_EQ(qorun_archive_read(archive, entry, 0, &byte, 1, nullptr, &error),
            QORUN_INVALID_ARGUMENT);
  // A null buffer is accepted when the size is 0, unlike the call above that asks for one byte.
  EXPECT_EQ(qorun_archive_read(archive, entry, 0, nullptr, 0, &read, &error), QORUN_OK);

  qorun_entry stranger = *entry;
  // The copy is a valid entry but for its index. The directory ends at index 3, so 99 gives a
  // status of its own and not QORUN_INVALID_ARGUMENT.
  stranger.index = 99;
  EXPECT_EQ(qorun_archive_read(archive, &stranger, 0, &byte, 1, &read, &error),
            QORUN_NO_SUCH_ENTRY);
  EXPECT_EQ(error.status, QORUN_NO_SUCH_ENTRY);

  // The queries have no status to return, so a null argument gives their empty answer: null, 0 or
  // a count of 0.
  EXPECT_EQ(qorun_archive_find(archive, nullptr), nullptr);
  EXPECT_EQ(qorun_archive_stop(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(qorun_archive_entry_count(nullptr), 0u);
  qorun_archive_close(archive);
}

TEST_F(CApiTest, CreateReadsAPipeToItsEndAndRefusesADevice) {
  const std::string made = (dir_ / "new.res").string();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Five bytes fit into the pipe's buffer, so the write returns before anyone reads. The write end
  // must then be closed, or the reader would wait for more instead of seeing the end.
  ASSERT_EQ(::write(ends[1], "piped", 5), 5);
  ::close(ends[1]);
  // The path names the read end that this process holds, which has to stay open until the archive
  // is made.
  const std::string piped = "/proc/self/fd/" + std::to_string(ends[0]);
  // The first file comes from a path, the second from 4 bytes in memory. A pipe has no size to ask
  // for beforehand, so its length of 5 is known when its end is reached.
  const qorun_file files[] = {{"PIPED.TXT", nullptr, 0, piped.c_str()},
                              {"MEMORY.TXT", "held", 4, nullptr}};
  qorun_error error;
  ASSERT_EQ(qorun_archive_create(made.c_str(), files, 2, &error), QORUN_OK) << error.message;
  ::close(ends[0]);
  // Compared byte by byte with the archive that the test's own builder makes of the same two
  // files.
  EXPECT_EQ(testing::ReadFile(made),
            testing::BuildArchive({{"PIPED.TXT", "piped"}, {"MEMORY.TXT", "held"}}));

  // This device has no end, so reading it as the pipe is read would not finish.
  const qorun_file device = {nullptr, nullptr, 0, "/dev/zero"};
  EXPECT_EQ(qorun_archive_create(made.c_str(), &device, 1, &error), QORUN_NOT_REGULAR_FILE);
  EXPECT_STREQ(error.message, "/dev/zero: not a regular file");
}

TEST_F(CApiTest, ADescriptorStaysTheCallersOnFailure) {
  const int write_only = ::open(path_.c_str(), O_WRONLY);
  qorun_archive* archive = nullptr;
  qorun_error error;
  EXPECT_EQ(qorun_archive_open_descriptor(write_only, &archive, &error), QORUN_INVALID_ARGUMENT);
  // Closing succeeds only on an open descriptor, which shows that the failed call left it alone.
  EXPECT_EQ(::close(write_only), 0);

  const int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_EQ(qorun_archive_open_descriptor(fd, &archive, &error), QORUN_OK) << error.message;
  EXPECT_EQ(qorun_archive_descriptor(archive), fd);
  qorun_archive_close(archive);
  // After a successful open the descriptor belongs to the archive, so the caller must not close it
  // a second time.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with the archive
}

TEST(CApiVersionTest, TheHeadersAndTheLibraryGiveTheProjectsVersion) {
  const std::string headers = std::to_string(QORUN_VERSION_MAJOR) + "." +
                              std::to_string(QORUN_VERSION_MINOR) + "." +
                              std::to_string(QORUN_VERSION_PATCH);
  // Three sources must agree: the macros a caller compiles with, the linked library and the
  // version given by the build.
  EXPECT_EQ(headers, QORUN_PROJECT_VERSION);
  EXPECT_STREQ(qorun_version(), QORUN_PROJECT_VERSION);
}

// The caller's bytes, read through qorun_source, with every range asked for
// recorded and the reads from `failing_from` on refused.
struct RecordingSource {
  std::string bytes;
  // The default lies beyond any offset used here, so no read is refused unless a test sets a
  // limit.
  std::uint64_t failing_from = UINT64_MAX;
  std::atomic<std::uint64_t> furthest{0};  // the end of the furthest range asked for
  // A count and not a flag, so that a second release would show.
  std::atomic<int> released{0};

  static qorun_status Read(void* user, uint64_t offset, void* buffer, size_t size, size_t* read,
                           qorun_error* error) {
    auto& self = *static_cast<RecordingSource*>(user);
    std::uint64_t end = offset + size;
    // Raises the maximum without a lock. A failed exchange loads the current value into `seen`,
    // and the loop ends as soon as that is no longer below `end`.
    for (std::uint64_t seen = self.furthest; seen < end;) {
      if (self.furthest.compare_exchange_weak(seen, end)) break;
    }
    // Comes after the recording, so a refused range counts in `furthest` too.
    if (offset >= self.failing_from) {
      std::snprintf(error->message, sizeof error->message, "worn out at %llu",
                    static_cast<unsigned long long>(offset));
      return QORUN_ACCESS_DENIED;
    }
    // The comparison guards the unsigned subtraction. With 97 bytes, a request for 6 at 94 gives
    // 3, and one at 120 gives 0; both are successes with a short count.
    const std::size_t count =
        offset < self.bytes.size() ? std::min(size, self.bytes.size() - offset) : 0;
    // The offset is capped so that the pointer goes no further than the end of the bytes, even
    // when nothing is copied.
    std::memcpy(buffer, self.bytes.data() + std::min<std::size_t>(offset, self.bytes.size()),
                count);
    *read = count;
    return QORUN_OK;
  }
  static void Release(void* user) { ++static_cast<RecordingSource*>(user)->released; }

  // The size may differ from that of `bytes`, which lets a test claim less than there is. The
  // source keeps a pointer to this object, so it must outlive the archive.
  qorun_source Source(std::uint64_t size) { return {size, Read, this, Release}; }
};

TEST(CApiSourceTest, MemoryAndCallbacksReadAsTheFileDoes) {
  const std::string bytes = SampleArchive();
  qorun_archive* from_memory = nullptr;
  ASSERT_EQ(qorun_archive_open_memory(bytes.data(), bytes.size(), &from_memory, nullptr), QORUN_OK);
  RecordingSource recording{bytes};
  const qorun_source source = recording.Source(bytes.size());
  qorun_archive* from_source = nullptr;
  ASSERT_EQ(qorun_archive_open_source(&source, &from_source, nullptr), QORUN_OK);

  for (qorun_archive* archive : {from_memory, from_source}) {
    // Neither archive has a file behind it, so there is no descriptor to give.
    EXPECT_EQ(qorun_archive_descriptor(archive), -1);
    EXPECT_EQ(qorun_archive_file_size(archive), bytes.size());
    ASSERT_EQ(qorun_archive_entry_count(archive), 2u);
    const qorun_entry* title = qorun_archive_find(archive, "title.pcx");
    char buffer[8];
    size_t read = 0;
    ASSERT_EQ(qorun_archive_read(archive, title, 0, buffer, sizeof buffer, &read, nullptr),
              QORUN_OK);
    EXPECT_EQ(std::string(buffer, read), std::string("PCX\0\0\0", 6));
  }
  qorun_archive_close(from_memory);
  // Closing the other archive must not touch this source; its own close below releases it exactly
  // once.
  EXPECT_EQ(recording.released, 0);
  qorun_archive_close(from_source);
  EXPECT_EQ(recording.released, 1);
}

TEST(CApiSourceTest, NoByteFromTheSizeOnIsRead) {
  // The whole archive is there, but the size says only its header is: a file
  // of /proc that reports 0 and reads more is the same case.
  const std::string bytes = SampleArchive();
  // Size 0 has no header, 2 cuts the header of 3 bytes, and 40 ends inside the second entry, which
  // takes up 25 to 46.
  for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{40}}) {
    SCOPED_TRACE(size);
    RecordingSource recording{bytes};
    const qorun_source source = recording.Source(size);
    qorun_archive* archive = nullptr;
    ASSERT_EQ(qorun_archive_open_source(&source, &archive, nullptr), QORUN_OK);
    // The callback holds all 97 bytes and would serve a read past `size`, so only the recorded
    // range can show that none was asked for.
    EXPECT_LE(recording.furthest, size);
    EXPECT_EQ(qorun_archive_file_size(archive), size);
    if (size == 0) {
      EXPECT_EQ(qorun_archive_directory_count(archive), 0u);
      EXPECT_EQ(qorun_archive_entry_count(archive), 0u);
    }
    qorun_archive_close(archive);
  }

  qorun_archive* archive = nullptr;
  qorun_error error;
  // The kernel reports size 0 for this file although reading it gives text, so the archive must
  // open as an empty one.
  ASSERT_EQ(qorun_archive_open("/proc/self/status", &archive, &error), QORUN_OK) << error.message;
  EXPECT_EQ(qorun_archive_file_size(archive), 0u);
  EXPECT_EQ(qorun_archive_directory_count(archive), 0u);
  EXPECT_EQ(qorun_archive_entry_count(archive), 0u);
  EXPECT_EQ(qorun_archive_stop(archive, nullptr, nullptr), 0);
  qorun_archive_close(archive);
}

TEST(CApiSourceTest, ReadsThroughTheCallersFunctionWithTheArchivesZeroFill) {
  const std::string bytes = SampleArchive();
  qorun_archive* archive = nullptr;
  ASSERT_EQ(qorun_archive_open_memory(bytes.data(), bytes.size(), &archive, nullptr), QORUN_OK);
  const qorun_entry* title = qorun_archive_find(archive, "TITLE.PCX");
  RecordingSource other{bytes};
  char buffer[16];
  size_t read = 0;
  ASSERT_EQ(qorun_archive_read_through(archive, title, 1, buffer, sizeof buffer, &read,
                                       RecordingSource::Read, &other, nullptr),
            QORUN_OK);
  EXPECT_EQ(std::string(buffer, read), std::string("CX\0\0\0", 5));
  // The read starts at 94 + 1 = 95 and ends at 97. The three zeros after "CX" are filled in
  // without asking the callback for them.
  EXPECT_EQ(other.furthest, bytes.size());  // the stored bytes only, at archive offsets

  RecordingSource failing{bytes, 0};
  qorun_error error;
  EXPECT_EQ(qorun_archive_read_through(archive, title, 0, buffer, sizeof buffer, &read,
                                       RecordingSource::Read, &failing, &error),
            QORUN_ACCESS_DENIED);
  // The offset in the message is that of "title.pcx" in the archive, 91 + 3.
  EXPECT_STREQ(error.message, "worn out at 94");
  EXPECT_EQ(
      qorun_archive_read_through(archive, title, 0, buffer, 1, &read, nullptr, nullptr, &error),
      QORUN_INVALID_ARGUMENT);
  qorun_archive_close(archive);
}

TEST(CApiSourceTest, AFailedReadGivesTheSourcesStatusAndMessage) {
  const std::string bytes = SampleArchive();
  // Refuses from offset 0, so opening already fails at the header.
  RecordingSource unreadable{bytes, 0};
  qorun_source source = unreadable.Source(bytes.size());
  qorun_archive* archive = nullptr;
  qorun_error error;
  EXPECT_EQ(qorun_archive_open_source(&source, &archive, &error), QORUN_ACCESS_DENIED);
  EXPECT_STREQ(error.message, "worn out at 0");
  EXPECT_EQ(archive, nullptr);
  // A failed open does not take the source over, so the caller still has to release what it stands
  // for.
  EXPECT_EQ(unreadable.released, 0);  // still the caller's

  // The header and directory, bytes 0 to 90, can be read and the data from 91 on cannot, so
  // opening succeeds and the failure comes with the first read of an entry.
  RecordingSource worn{bytes, 3 + 22 * 4};
  source = worn.Source(bytes.size());
  ASSERT_EQ(qorun_archive_open_source(&source, &archive, &error), QORUN_OK);
  char byte = 0;
  size_t read = 0;
  EXPECT_EQ(
      qorun_archive_read(archive, qorun_archive_entry(archive, 0), 0, &byte, 1, &read, &error),
      QORUN_ACCESS_DENIED);
  EXPECT_STREQ(error.message, "worn out at 94");
  qorun_archive_close(archive);

  source.read = nullptr;
  EXPECT_EQ(qorun_archive_open_source(&source, &archive, &error), QORUN_INVALID_ARGUMENT);
  // Null memory is refused here together with a size that is not 0.
  EXPECT_EQ(qorun_archive_open_memory(nullptr, 1, &archive, &error), QORUN_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qorun
