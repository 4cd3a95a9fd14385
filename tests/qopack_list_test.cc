// qopack list --json and --hash against the files that qorun writes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/support/archive_builder.h"
#include "tests/support/qopack_fixture.h"

namespace qorun::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Checks the JSON and the digests of qopack list against independent results. The first test lets
// qorun extract the same archive, computes digests of the files it wrote with zlib and OpenSSL,
// and compares them with what list printed for each entry. JsonLines splits the output into one
// object per entry, BytesOf turns the names in it back into raw bytes, and DigestsOf with Hex
// gives the expected values. The second test pins the exact text for an archive with refused
// entries.
std::string Hex(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  // Two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The digests of `data` by name, computed here with zlib and OpenSSL.
Json DigestsOf(const std::string& data) {
  Json digests;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  char crc[9];
  // The width pads with zeros, so a checksum with a small value still has eight digits; the ninth
  // byte of the buffer is the terminator.
  std::snprintf(crc, sizeof crc, "%08lx", crc32_z(0, bytes, data.size()));
  digests["crc32"] = crc;
  // The first element spells out std::pair because the list's element type is deduced from it, and
  // the plain braces after it convert to that type.
  for (const auto& [name, algorithm] :
       {std::pair{"md5", EVP_md5()}, {"sha1", EVP_sha1()}, {"sha256", EVP_sha256()}}) {
    // The buffer has room for the longest digest of the library, and `length` receives how many
    // bytes this algorithm filled.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A fatal assertion cannot be used in a function that returns a value, so a failure here is
    // recorded and the work goes on.
    EXPECT_EQ(EVP_Digest(bytes, data.size(), digest, &length, algorithm, nullptr), 1);
    digests[name] = Hex(digest, length);
  }
  return digests;
}

// The bytes that a JSON name stands for: one byte per code point.
std::string BytesOf(const Json& name) {
  std::string bytes;
  const std::string text = name.get<std::string>();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      // In UTF-8 the code points U+0080 to U+00FF start with 0xC2 or 0xC3, and anything else means
      // that a name was not written byte for byte.
      EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "a code point above U+00FF";
      // The lead byte gives the top two bits and the next byte the low six: 0xC3 0xA9 becomes 0xC0
      // | 0x29 = 0xE9. The increment consumes the second byte, so the loop does not see it again.
      bytes +=
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  return bytes;
}

std::vector<Json> JsonLines(const std::string& output) {
  std::vector<Json> lines;
  std::size_t start = 0;
  // `start` moves past each newline found, so it equals the output's size at the end just when no
  // text follows the last newline.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(Json::parse(output.substr(start, end - start)));
  }
  EXPECT_EQ(start, output.size()) << "a line without its newline";
  return lines;
}

TEST_F(QopackTest, JsonAndDigestsMatchWhatQorunWrites) {
  // The seed is fixed, so each run tests the same bytes.
  std::mt19937 random(7);
  std::string big(70000, '\0');
  for (char& c : big) c = static_cast<char>(random());
  // The names cover a fold to upper case, a split into 8.3, bytes above ASCII and a name of the
  // full twelve characters. CUT.BIN has to stay last, since cutting the archive's end takes bytes
  // from the last entry.
  const std::vector<StoredFile> files = {
      {"readme.txt", "hello"},        {"longername", big}, {"\xE9t\xE9.txt", "accents"},
      {"ABCDEFGH.TXT", "full field"}, {"EMPTY", ""},       {"CUT.BIN", "0123456789"},
  };
  std::string archive = BuildArchive(files);
  archive.resize(archive.size() - 4);  // CUT.BIN loses 4 bytes: qorun writes zeros there
  WriteFile(dir_ / "t.res", archive);

  const std::vector<std::string> kinds = {"crc32", "md5", "sha1", "sha256"};
  // Kinds may be joined by commas, and a second --hash adds to the first instead of replacing it.
  const ToolRun listed =
      Qopack({"list", "--json", "--hash=crc32,md5", "--hash", "sha1,sha256", "t.res"});
  // Zero fill alone does not make list fail.
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
  const std::vector<Json> lines = JsonLines(listed.output);
  // The loop below indexes both vectors together, so a different count has to end the test here.
  ASSERT_EQ(lines.size(), files.size());

  fs::create_directory(dir_ / "out");
  const ToolRun extracted = RunToolProcess(QorunBinary(), {dir_ / "out", {"../t.res"}, {}, {}});
  ASSERT_EQ(extracted.exit_status, 0) << extracted.output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json& line = lines[i];
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["index"], i);
    EXPECT_EQ(BytesOf(line["name"]), files[i].name);
    // This is the declared size: CUT.BIN counts as 10 although six of its bytes are in the
    // archive.
    EXPECT_EQ(line["size"], files[i].data.size());
    EXPECT_EQ(line["stop"], nullptr);
    EXPECT_EQ(line["zero_filled"], i == 5 ? 4 : 0);
    const fs::path written = dir_ / "out" / BytesOf(line["dos_name"]);
    ASSERT_TRUE(fs::is_regular_file(written));
    // The digests are of the file as written, so for CUT.BIN list has to include the four zeros in
    // its hash.
    const Json expected = DigestsOf(ReadFile(written));
    for (const std::string& kind : kinds) EXPECT_EQ(line[kind], expected[kind]) << kind;
  }
  EXPECT_EQ(BytesOf(lines[1]["dos_name"]), "LONGERNA.ME");
  // The letter t is folded, while the bytes 0xE9 stay as they are.
  EXPECT_EQ(BytesOf(lines[2]["dos_name"]), "\xE9T\xE9.TXT");
  // 3 header bytes, six entries of 22, and the data of the three files before it.
  EXPECT_EQ(lines[3]["offset"], 3 + 22 * 6 + 5 + 70000 + 7);
}

TEST_F(QopackTest, JsonListsEveryEntryWithItsOwnStop) {
  // Three entries of 22 bytes and the 3-byte header place the one data byte at 69.
  WriteFile(dir_ / "x.res",
            BuildRawArchive({{"A.TXT", 69, 1}, {"a/b", 69, 1}, {"C.TXT", -2, 1}}, "a"));
  // JSON goes on past the first stop and judges each entry by itself. A refused entry has null
  // digests, and dos_name is null for a/b alone, since the fault of C.TXT is its offset and not
  // its name.
  const ToolRun listed = Qopack({"list", "--json", "--hash=crc32", "x.res"});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.output,
            R"({"index":0,"name":"A.TXT","dos_name":"A.TXT","offset":69,"size":1,"stop":null,)"
            R"("zero_filled":0,"crc32":"e8b7be43"})"
            "\n"
            R"({"index":1,"name":"a/b","dos_name":null,"offset":69,"size":1,)"
            R"("stop":"Bad file name","zero_filled":0,"crc32":null})"
            "\n"
            R"({"index":2,"name":"C.TXT","dos_name":"C.TXT","offset":-2,"size":1,)"
            R"("stop":"Bad record number","zero_filled":0,"crc32":null})"
            "\n");

  // The text form ends at the first entry that stops qorun and counts the rest, so C.TXT is not
  // shown.
  const ToolRun text = Qopack({"list", "--hash=crc32", "x.res"});
  EXPECT_EQ(text.output,
            "    #  NAME              OFFSET        SIZE  CRC32\n"
            "    0  A.TXT                 69           1  e8b7be43\n"
            "    1  a/b                   69           1  -\n"
            "       warning: qorun stops here with \"Bad file name\"\n"
            "       1 more entry is not reached\n");
}

}  // namespace
}  // namespace qorun::testing
