/*
 * Checks how an archive's header and directory are decoded, and how a stored range is clamped to
 * the file and to the 32-bit limit. Archive bytes are encoded or spelled out, placed on a fake
 * drive by the fixture, then read back through ResourceFile. The layout is a 3-byte header, then
 * 22-byte entries, so entry n starts at 3 + 22 * n. Bytes beyond the end of the file read as
 * zeros, while a failed read is reported as a failure.
 */
#include "format/resource_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/resource_writer.h"
#include "tests/support/fake_file_services.h"

namespace qorun {
namespace {

using testing::FakeFileServices;

// Opens `bytes` as a resource file in a fresh fake drive.
class ResourceFileTest : public ::testing::Test {
 protected:
  // The number of inputs so far makes the name, R0.RES and then R1.RES, so a second call in one
  // test gets its own file. The InputFile stays owned by inputs_, and growth of the vector moves
  // only the pointers, not the object ResourceFile was given.
  ResourceFile Open(std::string bytes) {
    // Appended piece by piece: g++ 12 at -O3 sees a false overlap in "R" + ...
    std::string name = std::to_string(inputs_.size());
    name.insert(0, 1, 'R');
    name += ".RES";
    files_.AddFile("C:\\WORK\\" + name, std::move(bytes));
    auto opened = files_.OpenOrCreate(DosPath{'C', {"WORK", name}});
    EXPECT_TRUE(opened);
    inputs_.push_back(std::move(opened->file));
    return ResourceFile(*inputs_.back());
  }

  FakeFileServices files_;
  std::vector<std::unique_ptr<InputFile>> inputs_;
};

// The low byte comes first: 00 80 is 0x8000, hence -32768. A lone 05 gets a zero high byte and
// counts 5, and the third byte has no effect.
TEST_F(ResourceFileTest, EntryCountIsSigned16BitWithZerosBeyondTheEnd) {
  const struct {
    std::string bytes;
    int count;
  } cases[] = {
      {std::string("\x00\x00\xAA", 3), 0}, {std::string("\x03\x00\xFF", 3), 3},
      {std::string("\x05", 1), 5},         {std::string("\xFF\x7F", 2), 32767},
      {std::string("\xFF\xFF", 2), -1},    {std::string("\x00\x80", 2), -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto resource = Open(c.bytes);
    const auto count = resource.ReadEntryCount();
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, c.count);
  }
}

TEST_F(ResourceFileTest, ReadsEntriesAtTheirComputedOffsets) {
  std::string bytes = EncodeHeader(3);
  bytes += EncodeEntry("first.txt", 0x01020304, -2);
  bytes += EncodeEntry(std::string("ab\0cd", 5), 7, 8);
  bytes += EncodeEntry("ABCDEFGH.IJK", -5, 0x7FFFFFFF);
  // What ends an entry is never read: junk there changes nothing.
  bytes[3 + 20] = '\x7F';
  // Index 46 is the last byte of entry 1: 3 of header, 22 of entry 0, then 21 within the entry,
  // past the 12-byte name and two 32-bit fields.
  bytes[3 + 22 + 21] = '\x01';
  auto resource = Open(bytes);

  const DirectoryEntry expected[] = {
      {"first.txt", 0x01020304, -2},
      {"ab", 7, 8},
      {"ABCDEFGH.IJK", -5, 0x7FFFFFFF},
  };
  for (int n = 0; n < 3; ++n) {
    const auto entry = resource.ReadDirectoryEntry(n);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, expected[n]) << n;
  }
}

TEST_F(ResourceFileTest, CutDirectoryReadsAsZeros) {
  std::string bytes = EncodeHeader(3) + EncodeEntry("WHOLE", 1, 2) + "CUT";
  auto resource = Open(bytes);
  EXPECT_EQ(*resource.ReadDirectoryEntry(0), (DirectoryEntry{"WHOLE", 1, 2}));
  EXPECT_EQ(*resource.ReadDirectoryEntry(1), (DirectoryEntry{"CUT", 0, 0}));
  EXPECT_EQ(*resource.ReadDirectoryEntry(2), (DirectoryEntry{"", 0, 0}));
  // The header says 3, yet index 32766 still reads as an empty entry: the index is not held
  // against the count.
  EXPECT_EQ(*resource.ReadDirectoryEntry(32766), (DirectoryEntry{"", 0, 0}));
}

TEST_F(ResourceFileTest, RawFieldsKeepEveryByte) {
  std::string bytes =
      EncodeHeader(2) + EncodeEntry(std::string("AB\0junk\xFFjunk", 12), 7, -8) + "CU";
  bytes[2] = '\x9C';
  bytes[3 + 20] = '\x7F';
  bytes[3 + 21] = '\x80';
  auto resource = Open(bytes);
  EXPECT_EQ(*resource.ReadRawHeader(), (RawHeader{2, std::byte{0x9C}}));
  const RawEntry first = *resource.ReadRawEntry(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.name_field.data()), 12),
            std::string("AB\0junk\xFFjunk", 12));
  EXPECT_EQ(first.offset, 7);
  EXPECT_EQ(first.size, -8);
  EXPECT_EQ(first.reserved, (std::array{std::byte{0x7F}, std::byte{0x80}}));
  // The decoded name stops at the first NUL, though the raw field keeps all 12 bytes.
  EXPECT_EQ(first.Entry(), (DirectoryEntry{"AB", 7, -8}));
  // Cut by the end of the file: zeros from there on.
  RawEntry cut{};
  cut.name_field[0] = std::byte{'C'};
  cut.name_field[1] = std::byte{'U'};
  EXPECT_EQ(*resource.ReadRawEntry(1), cut);
  EXPECT_EQ(*Open("\x05").ReadRawHeader(), (RawHeader{5, std::byte{0}}));
}

TEST_F(ResourceFileTest, NameFieldOfBlanksIsKept) {
  auto resource = Open(EncodeHeader(1) + EncodeEntry(std::string(12, ' '), 0, 0));
  EXPECT_EQ(resource.ReadDirectoryEntry(0)->name, std::string(12, ' '));
}

TEST_F(ResourceFileTest, ReadFailureCarriesItsPlace) {
  auto resource = Open(EncodeHeader(1));
  // Set only after Open, so that the reads fail and not the opening. The two calls then differ in
  // the second number of their place.
  files_.FailOn(testing::FakeOperation::kRead, Message::kDeviceIoError);
  EXPECT_EQ(resource.ReadEntryCount().failure(),
            (Failure{Message::kDeviceIoError, {0x1100, 0x0012}}));
  EXPECT_EQ(resource.ReadDirectoryEntry(0).failure(),
            (Failure{Message::kDeviceIoError, {0x1100, 0x0048}}));
}

TEST(StoredExtentTest, FileBytesThenZerosUpToTheReadLimit) {
  constexpr std::int32_t kMax = 0x7FFFFFFF;
  // With offset 98 and size 5 in a file of 100, only bytes 98 and 99 are stored and three zeros
  // follow. From kMax - 2 the length is cut to 2, so that offset plus length never passes kMax. A
  // negative offset or size gives an empty extent.
  const struct {
    std::int32_t offset, size;
    std::int64_t file_length, length, stored;
  } cases[] = {
      {10, 5, 100, 5, 5},       {98, 5, 100, 5, 2},        {200, 5, 100, 5, 0},
      {10, 0, 100, 0, 0},       {10, -4, 100, 0, 0},       {-1, 5, 100, 0, 0},
      {kMax - 2, 5, 100, 2, 0}, {kMax - 2, 5, kMax, 2, 2}, {0, kMax, 10, kMax, 10},
  };
  for (const auto& c : cases) {
    // The leading colons matter: inside qorun, plain testing would find qorun::testing.
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.size << " " << c.file_length);
    const StoredExtent extent = ExtentOf(c.offset, c.size, c.file_length);
    EXPECT_EQ(extent.length, c.length);
    EXPECT_EQ(extent.stored, c.stored);
  }
}

}  // namespace
}  // namespace qorun
