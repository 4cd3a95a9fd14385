#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorun::qopack {

// `bytes` in UTF-8 with each byte taken as the code point of the same value
// (U+0000 to U+00FF), so that a name of any bytes becomes valid text that
// gives back exactly those bytes.
std::string LosslessName(std::string_view bytes);

// The bytes that LosslessName made `text` of; nothing when `text` is not
// UTF-8 or holds a character above U+00FF.
std::optional<std::string> BytesOfLosslessName(std::string_view text);

}  // namespace qorun::qopack
