#pragma once

#include <span>
#include <string>

namespace qorun::qoview {

// DOS text as UTF-8: each byte as its character of code page 437, with the
// glyphs that DOS shows for the controls 0x01 to 0x1F and for 0x7F ("☺" for
// 0x01, "⌂" for 0x7F). A CR LF pair ends a line ("\n"); a lone CR or LF is
// its glyph, as DOS draws it; NUL is a blank.
std::string TextOfCodePage437(std::span<const std::byte> bytes);

}  // namespace qorun::qoview
