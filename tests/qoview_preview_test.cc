// qoview's pure pieces: DOS text as UTF-8, and the choice of preview.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "qoview/code_page_437.h"
#include "qoview/preview.h"

namespace qorun::qoview {
namespace {

// Views the text's own storage without a copy, so the span is good only while that storage lives.
// The length comes from the view, so a NUL inside does not end the bytes.
std::span<const std::byte> BytesOf(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(CodePage437Test, EachByteIsWhatDosDrawsAndOnlyCrLfEndsALine) {
  using namespace std::string_view_literals;
  // Rows with a NUL inside need the sv suffix, since a plain literal would end at its first NUL.
  // In "a\r\r\nb\r" the first CR precedes another CR and stays a glyph, the second joins the LF as
  // one line end, and the last has nothing after it.
  constexpr struct {
    std::string_view bytes;
    std::string_view text;
  } kCases[] = {
      {"Plain ASCII ~", "Plain ASCII ~"},
      {"\0\x01\x02\x1A\x1F\x7F"sv, " ☺☻→▼⌂"},
      {"\x80\x9B\xB0\xC9\xDB\xE1\xE3\xFB\xFE\xFF", "Ç¢░╔█ßπ√■\u00A0"},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      // A lone CR or LF is a glyph, not a line end, wherever it stands.
      {"a\rb\nc", "a♪b◙c"},
      {"\n\r", "◙♪"},
      {"a\r\r\nb\r", "a♪\nb♪"},
      {"\t", "○"},
      {"", ""},
  };
  for (const auto& example : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(example.bytes)));
    EXPECT_EQ(TextOfCodePage437(BytesOf(example.bytes)), example.text);
  }
}

TEST(PreviewKindTest, TheBytesSignatureWinsThenTheExtensionThenTextThatReadsAsText) {
  using namespace std::string_view_literals;
  // Three control bytes in 20 are already too many for text; the next string's one in 20 is not.
  const std::string mostly_controls = "ab" + std::string(3, '\x01') + std::string(15, 'c');
  const std::string one_control_in_twenty = "\x01" + std::string(19, 'c');
  // Two heads view the strings built above, so this table cannot be constexpr. RIFF alone decides
  // nothing: the form type at offset 8 must be WAVE, so the AVI row ends as bytes. Where the
  // extension settles nothing, a single NUL rules out text. TXT without a dot is a name, not an
  // extension.
  const struct {
    std::string_view head;
    std::string_view name;
    PreviewKind kind;
  } kCases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "DATA.BIN", PreviewKind::kImage},
      {"GIF89a\x01\0\x01\0\0\0\0"sv, "HELP.TXT", PreviewKind::kImage},
      {"Creative Voice File\x1A\x1A\0"sv, "HELP.TXT", PreviewKind::kSound},
      {"RIFF\x24\0\0\0WAVEfmt "sv, "DATA.BIN", PreviewKind::kSound},
      {"RIFF\x24\0\0\0AVI LIST"sv, "DATA.BIN", PreviewKind::kBytes},
      // TGA has no signature: its extension alone, in either case.
      {"\0\0\x02\0\0\0\0\0"sv, "SKY.TGA", PreviewKind::kImage},
      {"\0\0\x02\0\0\0\0\0"sv, "sky.tga", PreviewKind::kImage},
      {"no voice here", "BOOM.VOC", PreviewKind::kSound},
      {"\0\x01\x02"sv, "README.TXT", PreviewKind::kText},
      {"\0\x01\x02"sv, "FILE.NFO", PreviewKind::kText},
      {"Press any key\r\n\x1A", "DATA.BIN", PreviewKind::kText},
      {"Press any key\r\n", "NOEXT", PreviewKind::kText},
      {one_control_in_twenty, "DATA.BIN", PreviewKind::kText},
      {mostly_controls, "DATA.BIN", PreviewKind::kBytes},
      {"text\0with a NUL"sv, "DATA.BIN", PreviewKind::kBytes},
      {"", "DATA.BIN", PreviewKind::kBytes},
      {"", "TXT", PreviewKind::kBytes},
  };
  Decoders& decoders = Decoders::Get();
  for (const auto& example : kCases) {
    SCOPED_TRACE(std::string(example.name) + " " +
                 testing::PrintToString(std::string(example.head)));
    EXPECT_EQ(decoders.KindOf(BytesOf(example.head), example.name), example.kind);
  }
}

}  // namespace
}  // namespace qorun::qoview
