/*
 * Encodes a byte string as UTF-8, one byte at a time.
 */
#include "qopack/lossless_name.h"

namespace qorun::qopack {

std::string LosslessName(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Byte 0xE9 becomes 0xC3 0xA9: the top two bits, then the low six.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace qorun::qopack
