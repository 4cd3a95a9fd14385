// Many threads reading, or extracting, one Archive at once, with no lock,
// each byte compared with what the extraction writes. Run under ThreadSanitizer by the "tsan"
// preset.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/resource_writer.h"
#include "qorun/archive.hpp"
#include "tests/support/memory_extraction.h"
#include "tests/support/temp_dir.h"

namespace qorun {
namespace {

constexpr int kEntries = 48;

// Entries of assorted sizes, the last few running past the end of the file.
std::string ManyEntries() {
  // A fixed seed gives the same sizes and bytes in each run, so a mismatch can be repeated.
  std::mt19937 random(7);
  const std::int32_t data = 3 + 22 * kEntries;
  std::string directory = EncodeHeader(kEntries);
  std::string stored;
  for (int i = 0; i < kEntries; ++i) {
    const auto size = static_cast<std::int32_t>(random() % 70000);
    // The offset is taken before this entry's bytes are added, so the entries lie one after
    // another from 3 + 22 * 48 = 1059 on.
    directory += EncodeEntry("file" + std::to_string(i),
                             data + static_cast<std::int32_t>(stored.size()), size);
    for (std::int32_t k = 0; k < size; ++k) stored += static_cast<char>(random());
  }
  // Each entry is below 70000 bytes, so cutting 100000 reaches into at least two of them. Their
  // missing bytes have to read as zeros.
  stored.resize(stored.size() - 100000);
  return directory + stored;
}

// The archive of ManyEntries in a file, open, and what qorun extracts from it.
class ArchiveConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bytes = ManyEntries();
    testing::WriteFile(dir / "many.res", bytes);
    // The reference for both tests, made from the same bytes without going through Archive.
    extracted = testing::ExtractInMemory(bytes);
    auto archive = Archive::Open((dir / "many.res").string());
    ASSERT_TRUE(archive) << archive.error().message;
    // The names all differ, so none replaces another, and an index below kEntries is valid in the
    // threads.
    ASSERT_EQ(archive->entries().size(), static_cast<std::size_t>(kEntries));
    opened.emplace(std::move(*archive));
  }

  testing::TempDir dir;
  testing::MemoryExtraction extracted;
  std::optional<Archive> opened;
};

TEST_F(ArchiveConcurrencyTest, ThreadsReadingRandomRangesAgreeWithTheExtraction) {
  const Archive& archive = *opened;

  // The threads just count, and the one check is made after they have joined.
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (unsigned seed = 0; seed < 8; ++seed) {
    // The seed is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, seed] {
      std::mt19937 random(seed);
      std::string buffer;
      for (int i = 0; i < 400; ++i) {
        const Entry& entry = archive.entries()[random() % kEntries];
        const std::string& expected = extracted.files.at(std::string(entry.name));
        // Reaches up to 9 bytes past the end, so reads at and behind the end are tried too.
        const std::size_t offset = random() % (expected.size() + 10);
        buffer.assign(random() % 20000, '\0');
        auto read = archive.Read(entry, offset, std::as_writable_bytes(std::span(buffer)));
        // An offset at or past the end expects no bytes; substr would throw for one past it.
        const std::string want =
            offset < expected.size() ? expected.substr(offset, buffer.size()) : std::string();
        // A failed read counts as well, and the comparison covers the length along with the bytes.
        if (!read || buffer.substr(0, *read) != want) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST_F(ArchiveConcurrencyTest, ThreadsExtractingIntoDirectoriesOfTheirOwnAgreeWithTheExtraction) {
  const Archive& archive = *opened;

  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    // Made before its thread starts, so each extraction finds its directory. The threads share the
    // archive but no output path.
    std::filesystem::create_directory(dir / std::to_string(i));
    threads.emplace_back([&, i] {
      if (qorun_archive_extract(archive.handle(), nullptr, (dir / std::to_string(i)).c_str(), 0,
                                nullptr) != QORUN_OK) {
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  for (int i = 0; i < 8; ++i) {
    for (const auto& [name, file] : extracted.files) {
      // Checked after the join, when the files are complete.
      EXPECT_EQ(testing::ReadFile(dir / std::to_string(i) / name), file) << i << "/" << name;
    }
  }
}

}  // namespace
}  // namespace qorun
