#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorun {

// How the tools write the stored bytes of a name as text.

// In JSON: UTF-8 with each byte taken as the code point of the same value
// (U+0000 to U+00FF), so that a name of any bytes becomes valid text that
// gives back exactly those bytes.
std::string LosslessName(std::string_view bytes);

// JSON text with U+0080 to U+009F written as \u0080 to \u009F, which some
// readers would take as line breaks or a terminal as controls.
std::string EscapeC1Controls(std::string json);

// The bytes that LosslessName made `text` of; nothing when `text` is not
// UTF-8 or holds a character above U+00FF.
std::optional<std::string> BytesOfLosslessName(std::string_view text);

// On a terminal or in a message: as it is, but with the bytes that a terminal
// would act on (C0 and C1 controls, DEL) and the backslash escaped as \xHH.
std::string PrintableName(std::string_view bytes);

}  // namespace qorun
