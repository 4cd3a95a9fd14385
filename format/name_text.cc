#include "format/name_text.h"

#include <cstdio>

namespace qorun {

std::string LosslessName(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string PrintableName(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // C1 controls (0x80 to 0x9F) too: a terminal may take 0x9B as CSI.
    if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string EscapeC1Controls(std::string json) {
  // In UTF-8, U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F, and 0xC2 is never
  // a continuation byte: every such pair is one of those characters.
  std::string escaped;
  escaped.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    if (static_cast<unsigned char>(json[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char code[7];
      std::snprintf(code, sizeof code, "\\u%04X", next);
      escaped += code;
      ++i;
    } else {
      escaped += json[i];
    }
  }
  return escaped;
}

std::optional<std::string> BytesOfLosslessName(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes += text[i];
      continue;
    }
    // Two-byte sequences from 0xC2 0x80 (U+0080) to 0xC3 0xBF (U+00FF).
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 == text.size()) return std::nullopt;
    const auto trail = static_cast<unsigned char>(text[++i]);
    if ((trail & 0xC0) != 0x80) return std::nullopt;
    bytes += static_cast<char>(((lead & 0x03) << 6) | (trail & 0x3F));
  }
  return bytes;
}

}  // namespace qorun
