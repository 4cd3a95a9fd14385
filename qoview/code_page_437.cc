#include "qoview/code_page_437.h"

#include <iconv.h>

#include <array>
#include <string_view>

namespace qorun::qoview {
namespace {

// What DOS draws for the bytes iconv reads as controls: 0x00 to 0x1F, 0x7F.
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr std::string_view kDeleteGlyph = "⌂";

using CharacterTable = std::array<std::string, 256>;

// Every byte's UTF-8 once: the upper half from glibc's CP437 table, the
// controls from the glyphs above. A byte iconv cannot convert (none in
// CP437) shows as U+FFFD.
CharacterTable MakeTable() {
  CharacterTable table;
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  for (int byte = 0; byte < 256; ++byte) {
    std::string& text = table[static_cast<std::size_t>(byte)];
    if (byte < 0x20) {
      text = kControlGlyphs[static_cast<std::size_t>(byte)];
      continue;
    }
    if (byte == 0x7F) {
      text = kDeleteGlyph;
      continue;
    }
    if (byte < 0x80) {
      text = std::string(1, static_cast<char>(byte));
      continue;
    }
    char in = static_cast<char>(byte);
    std::array<char, 8> out{};
    char* in_at = &in;
    std::size_t in_left = 1;
    char* out_at = out.data();
    std::size_t out_left = out.size();
    if (converter != reinterpret_cast<iconv_t>(-1) &&
        ::iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1)) {
      text.assign(out.data(), out.size() - out_left);
    } else {
      text = "\xEF\xBF\xBD";
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter);
  return table;
}

}  // namespace

std::string TextOfCodePage437(std::span<const std::byte> bytes) {
  static const CharacterTable table = MakeTable();
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == std::byte{'\n'}) {
      text += '\n';
      ++i;
      continue;
    }
    text += table[byte];
  }
  return text;
}

}  // namespace qorun::qoview
