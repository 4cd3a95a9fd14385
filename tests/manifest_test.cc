/*
 * Checks that a manifest survives the way to JSON text and back, that text written by hand gets
 * defaults or is refused with a message saying where, and that names keep their bytes. The first
 * test passes the output of ManifestText() to ParseManifest(), and the next two give
 * ParseManifest() text of their own. The last one covers the name functions, which turn each byte
 * into one character and back.
 */
#include "qopack/manifest.h"

#include <gtest/gtest.h>

#include "format/name_text.h"

namespace qorun::qopack {
namespace {

TEST(ManifestTest, TextKeepsEveryByte) {
  Manifest manifest{.length = 1234, .header = {-3, std::byte{0xFF}}};
  ManifestEntry odd;
  // Steps of 23 reach 253 at i = 11, so the field holds a zero byte, control characters and bytes
  // above 0x7F, and no value overflows a byte.
  for (std::size_t i = 0; i < 12; ++i) odd.fields.name_field[i] = std::byte(i * 23);
  // The lowest 32-bit value, written as a difference because 2147483648 does not fit in a 32-bit
  // int.
  odd.fields.offset = -2147483647 - 1;
  odd.fields.size = 2147483647;
  odd.fields.reserved = {std::byte{0x80}, std::byte{0x7F}};
  odd.file = "entry-00000";
  odd.sha256 = std::string(64, 'a');
  manifest.entries.push_back(odd);
  manifest.entries.push_back({});
  manifest.uncovered_file = "uncovered.bin";
  // The second run ends at 20 + 1214 = 1234, exactly the length, which is as far as a run may
  // reach.
  manifest.uncovered = {{3, 10}, {20, 1214}};

  const auto parsed = ParseManifest(ManifestText(manifest), "m.json");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const Manifest& back = *parsed;
  EXPECT_EQ(back.length, 1234);
  EXPECT_EQ(back.header, manifest.header);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].fields, odd.fields);
  EXPECT_EQ(back.entries[0].file, odd.file);
  EXPECT_EQ(back.entries[0].sha256, odd.sha256);
  EXPECT_EQ(back.entries[1].fields, RawEntry{});
  EXPECT_EQ(back.entries[1].file, std::nullopt);
  EXPECT_EQ(back.uncovered_file, "uncovered.bin");
  ASSERT_EQ(back.uncovered.size(), 2u);
  EXPECT_EQ(back.uncovered[1].offset, 20);
  EXPECT_EQ(back.uncovered[1].size, 1214);
}

TEST(ManifestTest, EntriesWrittenByHandTakeDefaults) {
  const auto parsed = ParseManifest(
      R"({"qopack_manifest": 1, "length": 0, "entries": [{"name_field": "NEW.TXT", "file": "n"}]})",
      "m.json");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ManifestEntry& entry = parsed->entries.at(0);
  // The text gives no offset or size, so both become 0, while the hash that is left out stays
  // absent.
  EXPECT_EQ(entry.fields.Entry(), (DirectoryEntry{"NEW.TXT", 0, 0}));
  EXPECT_EQ(entry.sha256, std::nullopt);
}

TEST(ManifestTest, ProblemsSayWhere) {
  const std::string head = R"({"qopack_manifest": 1, "length": 10, )";
  // The limits for runs are worked out from the length of 10 and the run before. A run at 5 has
  // room for 10 - 5 = 5 bytes; after one byte at 5 the next run starts at 6 or later; a run at 11
  // leaves 10 - 11 = -1, so no size fits.
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"[1,", "not valid JSON"},
      {"[]", "manifest: not an object"},
      {R"({"qopack_manifest": 2, "length": 0, "entries": []})", "manifest: version 2 is not known"},
      {R"({"length": 0, "entries": []})", "manifest: \"qopack_manifest\" is missing"},
      {head + R"("entries": {}})", "manifest: \"entries\" is not a list"},
      {head + R"("header": {"count": 40000}, "entries": []})",
       "header: \"count\" is not from -32768 to 32767"},
      {head + R"("entries": [{"name_field": "ABCDEFGHIJKLM"}]})",
       "entry 0: \"name_field\" is not up to 12 characters from U+0000 to U+00FF"},
      {head + R"("entries": [{"name_field": "A", "reserved": [1, 256]}]})",
       "entry 0: \"reserved\" is not two bytes from 0 to 255"},
      {head + R"("entries": [{"name_field": "A", "file": "."}]})",
       "entry 0: \"file\" is not the name of a file in the directory"},
      {head + R"("entries": [{"name_field": "A", "sha256": "ABC"}]})",
       "entry 0: \"sha256\" is not 64 lower-case hex digits"},
      {head + R"("entries": [{"name_field": "A", "offset": 1.5}]})",
       "entry 0: \"offset\" is not an integer"},
      {head + R"("entries": [], "uncovered": {"file": "u", "runs": [{"offset": 5, "size": 6}]}})",
       "uncovered run 0: \"size\" is not from 1 to 5"},
      {head +
           R"("entries": [], "uncovered": {"file": "u", "runs": [{"offset": 5, "size": 1}, {"offset": 4, "size": 1}]}})",
       "uncovered run 1: \"offset\" is not from 6 to 9223372036854775807"},
      {head + R"("entries": [], "uncovered": {"file": "u", "runs": [{"offset": 11, "size": 1}]}})",
       "uncovered run 0: \"size\" is not from 1 to -1"},
      {head + R"("entries": [], "uncovered": {"runs": [{"offset": 5, "size": 1}]}})",
       "uncovered: \"file\" is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseManifest(c.text, "m.json");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, std::string("m.json: ") + c.problem);
  }
}

TEST(ManifestTest, LosslessNamesGiveBackTheirBytes) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // The byte E9 becomes U+00E9, which is C3 A9 in UTF-8.
  EXPECT_EQ(LosslessName("A\xE9"), "A\xC3\xA9");
  EXPECT_EQ(BytesOfLosslessName(LosslessName(all)), all);
  EXPECT_EQ(BytesOfLosslessName("\xC4\x80"), std::nullopt);  // U+0100
  // A sequence cut short, a lead byte followed by a plain "A", and a character above U+00FF (E2 82
  // AC is U+20AC) stand for no single byte, so the result is nullopt.
  EXPECT_EQ(BytesOfLosslessName("\xC3"), std::nullopt);
  EXPECT_EQ(BytesOfLosslessName("\xC3\x41"), std::nullopt);
  EXPECT_EQ(BytesOfLosslessName("\xE2\x82\xAC"), std::nullopt);
}

}  // namespace
}  // namespace qorun::qopack
