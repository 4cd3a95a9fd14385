#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorun::qopack {

// Bytes as text for JSON: each byte becomes the character of the same code
// point (U+0000 to U+00FF), in UTF-8, so that any bytes survive the trip.
std::string BytesAsText(std::string_view bytes);

// The bytes that BytesAsText made `text` of; nothing when `text` is not UTF-8
// or holds a character above U+00FF.
std::optional<std::string> BytesFromText(std::string_view text);

}  // namespace qorun::qopack
