// libqorun through its public C++ API, on archive files in temporary
// directories, compared with what the extraction writes for the same bytes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/resource_writer.h"
#include "qorun/archive.hpp"
#include "tests/support/memory_extraction.h"
#include "tests/support/temp_dir.h"

namespace qorun {
namespace {

using ::testing::ElementsAre;
using testing::ExtractInMemory;
using testing::TempDir;
using testing::WriteFile;

// The header's count is the number of entries given, so a directory cut short has to be built by
// hand, as one case below does with EncodeHeader(2) and a single entry.
std::string Entries(std::initializer_list<std::string> entries) {
  std::string bytes = EncodeHeader(static_cast<std::int16_t>(entries.size()));
  for (const std::string& entry : entries) bytes += entry;
  return bytes;
}

// A directory of `entries`, with the data behind it from offset `kData` on.
constexpr std::int32_t kData = 3 + 22 * 4;
std::string WithData(std::string directory, const std::string& data) {
  // kData is 3 + 22 * 4 = 91. A shorter directory is padded with zeros, so the data stays at 91:
  // two entries end at 47 and 44 zero bytes follow.
  directory.resize(kData, '\0');
  return directory + data;
}

std::string ReadAll(const Archive& archive, const Entry& entry) {
  std::string bytes(entry.length, '\0');
  auto read = archive.Read(entry, 0, std::as_writable_bytes(std::span(bytes)));
  EXPECT_TRUE(read) << read.error().message;
  // EXPECT_TRUE does not leave the function, so a failed read must not be dereferenced here and
  // counts as 0 bytes.
  EXPECT_EQ(read ? *read : 0, entry.length);
  return bytes;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // The running number gives each archive a file of its own, 0.res, 1.res and so on, so a test can
  // open several without overwriting one still in use.
  Archive OpenBytes(const std::string& bytes) {
    // Appended piece by piece: g++ 12 at -O3 sees a false overlap in "a" + ...
    std::string name = std::to_string(count_++);
    name += ".res";
    const auto path = dir_ / name;
    WriteFile(path, bytes);
    auto archive = Archive::Open(path.string());
    EXPECT_TRUE(archive) << archive.error().message;
    return std::move(archive).value();
  }

  TempDir dir_;
  int count_ = 0;
};

TEST_F(ArchiveTest, HoldsWhatTheExtractionLeaves) {
  // Some cases worked out: "longername" splits after eight characters into LONGERNA.ME; "past"
  // finds two of its six bytes, so it is "cd" and four zeros; 0x7FFFFFF0 + 0x10 is 2^31, one more
  // than a signed 32-bit number holds; the bytes FF FF are a count of -1.
  const struct {
    const char* what;
    std::string bytes;
    // A replaced entry drops out and the later one keeps its own place, so "a.txt", "b", "A.TXT"
    // leave B, A.TXT.
    std::vector<std::string> names;  // of entries(), in order
    // A negative offset with nothing to write is no stop: "negoff" at -9 with size 0 is an empty
    // file, while "SAME" at -1 with size 5 stops.
    int stop;                        // index, or -1
    const char* message;
  } cases[] = {
      {"names folded the DOS way",
       WithData(
           Entries({EncodeEntry("title.pcx", kData, 3), EncodeEntry("longername", kData + 3, 2),
                    EncodeEntry("Read.Me", kData, 5)}),
           "PCXME"),
       {"TITLE.PCX", "LONGERNA.ME", "READ.ME"},
       -1,
       ""},
      {"a later entry of the same folded name replaces an earlier one",
       WithData(Entries({EncodeEntry("a.txt", kData, 1), EncodeEntry("b", kData + 1, 1),
                         EncodeEntry("A.TXT", kData + 2, 1)}),
                "123"),
       {"B", "A.TXT"},
       -1,
       ""},
      {"zero fill behind the end, nothing for a negative size or offset",
       WithData(Entries({EncodeEntry("past", kData + 2, 6), EncodeEntry("neg", kData, -4),
                         EncodeEntry("negoff", -9, 0)}),
                "abcd"),
       {"PAST", "NEG", "NEGOFF"},
       -1,
       ""},
      {"stops at a refused name",
       WithData(Entries({EncodeEntry("ok", kData, 1), EncodeEntry("a+b", kData, 1),
                         EncodeEntry("later", kData, 1)}),
                "x"),
       {"OK"},
       1,
       "Bad file name"},
      {"stops at a negative offset; the earlier file of its name stays",
       WithData(Entries({EncodeEntry("same", kData, 2), EncodeEntry("SAME", -1, 5)}), "xy"),
       {"SAME"},
       1,
       "Bad record number"},
      {"stops at data that reaches 2^31 - 1",
       WithData(Entries({EncodeEntry("one", kData, 1), EncodeEntry("huge", 0x7FFFFFF0, 0x10)}),
                "1"),
       {"ONE"},
       1,
       "Overflow"},
      {"stops at a directory cut by the end of the file",
       EncodeHeader(2) + EncodeEntry("only", 0, 3),
       {"ONLY"},
       1,
       "Bad file name or number"},
      {"stops at \"..\"", Entries({EncodeEntry("..", 0, 1)}), {}, 0, "Path/File access error"},
      {"a negative count holds nothing", std::string("\xFF\xFF\x00", 3), {}, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Archive archive = OpenBytes(c.bytes);
    std::vector<std::string> names;
    for (const Entry& entry : archive.entries()) names.emplace_back(entry.name);
    EXPECT_EQ(names, c.names);
    if (c.stop < 0) {
      EXPECT_EQ(archive.stop(), nullptr);
    } else {
      ASSERT_NE(archive.stop(), nullptr);
      EXPECT_EQ(archive.stop()->index, static_cast<std::size_t>(c.stop));
      EXPECT_EQ(archive.stop()->message, c.message);
    }
    EXPECT_EQ(archive.file_size(), c.bytes.size());

    const auto extracted = ExtractInMemory(c.bytes);
    // The extraction must report a failure exactly where the archive has a stop.
    EXPECT_EQ(extracted.failure_report, c.stop >= 0);
    for (const Entry& entry : archive.entries()) {
      SCOPED_TRACE(entry.name);
      // A stop in the data truncates the file it was writing.
      if (c.stop >= 0 && archive.directory()[static_cast<std::size_t>(c.stop)].name == entry.name) {
        // With "same" and "SAME", the stop at index 1 has the name of the entry that stays, index
        // 0. The archive still reads "xy" there, so the two contents cannot be compared.
        continue;
      }
      ASSERT_TRUE(extracted.files.contains(std::string(entry.name)));
      EXPECT_EQ(ReadAll(archive, entry), extracted.files.at(std::string(entry.name)));
    }
  }
}

TEST_F(ArchiveTest, DirectoryKeepsEveryEntryAsStored) {
  const Archive archive =
      OpenBytes(WithData(Entries({EncodeEntry("x.bin", kData + 1, 9), EncodeEntry("bad:name", 5, 6),
                                  EncodeEntry(std::string("ab\0junk", 7), -3, 4)}),
                         "0123"));
  const auto directory = archive.directory();
  ASSERT_EQ(directory.size(), 3u);
  EXPECT_EQ(directory[0].stored_name, "x.bin");
  EXPECT_EQ(directory[0].name, "X.BIN");
  EXPECT_EQ(directory[0].offset, kData + 1);
  EXPECT_EQ(directory[0].size, 9);
  EXPECT_EQ(directory[0].length, 9u);
  // x.bin starts at 92 and the file ends at 95, so 3 of its 9 bytes are stored. The length counts
  // the zero fill as well.
  EXPECT_EQ(directory[0].stored_length, 3u);
  EXPECT_EQ(directory[1].stored_name, "bad:name");
  // A refused name leaves `name` empty, and the directory still goes on to the entry behind it.
  EXPECT_EQ(directory[1].name, "");
  // The stored name ends at its first zero byte, so "junk" is not part of it.
  EXPECT_EQ(directory[2].stored_name, "ab");
  EXPECT_EQ(directory[2].index, 2u);
  // A negative offset gives nothing to read, so the length is 0 though the stored size is 4.
  EXPECT_EQ(directory[2].length, 0u);
}

TEST_F(ArchiveTest, FindsNamesTheDosWay) {
  const Archive archive = OpenBytes(
      WithData(Entries({EncodeEntry("TITLE.PCX", kData, 1), EncodeEntry("longername", kData, 1),
                        EncodeEntry("title.pcx", kData, 1), EncodeEntry("a*b", kData, 1),
                        EncodeEntry("after", kData, 1)}),
               "x"));
  // The later "title.pcx" replaced the first.
  for (const char* name : {"title.pcx", "TITLE.PCX", "Title.Pcx", "title.pcxx", "TITLE.PCX   "}) {
    SCOPED_TRACE(name);
    const Entry* entry = archive.Find(name);
    ASSERT_NE(entry, nullptr);
    // "title.pcxx" matches without its fourth extension letter and the padded name without its
    // blanks, since both fold to TITLE.PCX. Index 2 and not 0 shows that the later entry won.
    EXPECT_EQ(entry->index, 2u);
  }
  for (const char* name : {"longername", "LONGERNAME", "longerna.me"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(archive.Find(name), nullptr);
    EXPECT_EQ(archive.Find(name)->index, 1u);
  }
  // Past the stop, refused by the rules, or not there.
  for (const char* name : {"after", "a*b", "", "title", "C:TITLE.PCX", "x/title.pcx", "."}) {
    SCOPED_TRACE(name);
    // "title" shows that a name without its extension is no match, and "C:TITLE.PCX" and
    // "x/title.pcx" that no drive or directory is stripped to make one.
    EXPECT_EQ(archive.Find(name), nullptr);
  }
}

TEST_F(ArchiveTest, ReadsAnyRangeWithTheZeroFill) {
  const Archive archive = OpenBytes(WithData(Entries({EncodeEntry("f", kData, 8)}), "abcdef"));
  const Entry& entry = archive.entries()[0];
  // The entry has 8 bytes, 6 of them in the file, so positions 6 and 7 read as zeros. A read is
  // cut at the entry's end: from 7, a buffer of 10 gets 1 byte; from 8 or far behind, it gets 0
  // bytes and no error.
  const struct {
    std::uint64_t offset;
    std::size_t buffer;
    std::string bytes;
  } cases[] = {
      {0, 8, std::string("abcdef\0\0", 8)},
      {2, 3, "cde"},
      {4, 3, std::string("ef\0", 3)},
      {7, 10, std::string(1, '\0')},
      {8, 4, ""},
      {1u << 31, 4, ""},
      {3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Filled with '?' so that the last check can tell whether bytes behind the returned count were
    // touched.
    std::string buffer(c.buffer, '?');
    auto read = archive.Read(entry, c.offset, std::as_writable_bytes(std::span(buffer)));
    ASSERT_TRUE(read);
    EXPECT_EQ(buffer.substr(0, *read), c.bytes);
    EXPECT_EQ(buffer.substr(*read), std::string(c.buffer - *read, '?'));
  }

  Entry unknown = entry;
  // The archive has one entry, so there is no index 5. The other fields of the copy are still
  // good, which leaves the index as the reason for the refusal.
  unknown.index = 5;
  std::byte byte{};
  auto read = archive.Read(unknown, 0, std::span(&byte, 1));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ErrorCode::kNoSuchEntry);
}

TEST(ArchiveOpenTest, RefusesWhatIsNoArchiveFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string name;
    ErrorCode code;
    const char* text;
  } cases[] = {
      {"missing.res", ErrorCode::kNotFound, "No such file or directory"},
      {"missing/x.res", ErrorCode::kNotFound, "No such file or directory"},
      {"folder", ErrorCode::kIsADirectory, "Is a directory"},
      // Refused without waiting for a writer.
      {"fifo", ErrorCode::kNotRegularFile, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    auto archive = Archive::Open(path);
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().code, c.code);
    // The message begins with the path as it was passed to Open.
    EXPECT_EQ(archive.error().message, path + ": " + c.text);
  }
}

TEST(ArchiveOpenTest, TakesADescriptorOverOnlyOnSuccess) {
  TempDir dir;
  WriteFile(dir / "a.res", Entries({EncodeEntry("x", 0, 2)}));

  const int fd = ::open((dir / "a.res").c_str(), O_RDONLY);
  auto archive = Archive::FromDescriptor(fd);
  ASSERT_TRUE(archive);
  // The same number and not a duplicate: the archive owns fd from here on, so the test must not
  // close it.
  EXPECT_EQ(archive->descriptor(), fd);
  EXPECT_THAT(archive->entries(), ElementsAre(::testing::Field(&Entry::name, "X")));

  // Not open for reading: refused, and still the caller's to close.
  const int write_only = ::open((dir / "a.res").c_str(), O_WRONLY);
  auto refused = Archive::FromDescriptor(write_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(::close(write_only), 0);

  auto negative = Archive::FromDescriptor(-1);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().code, ErrorCode::kInvalidArgument);
}

// A source whose reads fail from `failing_from` on.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::uint64_t failing_from)
      : bytes_(std::move(bytes)), failing_from_(failing_from) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
    // What counts is where a read starts: one that begins before failing_from_ succeeds even if it
    // runs past it.
    if (offset >= failing_from_ && offset < bytes_.size())
      return Error{ErrorCode::kIoError, "worn out"};
    const std::size_t count = std::min<std::size_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, count);
    return count;
  }

 private:
  std::string bytes_;
  std::uint64_t failing_from_;
};

TEST(ArchiveSourceTest, GivesTheSourcesErrors) {
  const std::string bytes = WithData(Entries({EncodeEntry("x", kData, 4)}), "data");

  // Fails from the first byte, so opening itself fails and passes on the source's own code and
  // message.
  auto unreadable = Archive::FromSource(std::make_unique<FailingSource>(bytes, 0));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, ErrorCode::kIoError);
  EXPECT_EQ(unreadable.error().message, "worn out");

  // Fails from 91 on. The directory lies in front of that and loads, so the archive opens, and the
  // error comes with the first read of entry data.
  auto archive = Archive::FromSource(std::make_unique<FailingSource>(bytes, kData));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->descriptor(), -1);
  std::byte byte{};
  auto read = archive->Read(archive->entries()[0], 0, std::span(&byte, 1));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "worn out");
}

}  // namespace
}  // namespace qorun
