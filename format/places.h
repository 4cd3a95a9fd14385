#pragma once

#include "format/failure.h"

namespace qorun::places {

// One fixed place for every call of a file operation in the tool. The segment
// tells the component, the offset the call site within it.

// The run.
inline constexpr Place kOpenResource{0x1000, 0x0024};
inline constexpr Place kCloseEmptyResource{0x1000, 0x0057};
inline constexpr Place kRemoveEmptyResource{0x1000, 0x006B};
inline constexpr Place kCloseResource{0x1000, 0x01A2};

// The resource file reader.
inline constexpr Place kReadEntryCount{0x1100, 0x0012};
inline constexpr Place kReadDirectoryEntry{0x1100, 0x0048};
inline constexpr Place kCopyStoredData{0x1100, 0x00B6};
inline constexpr Place kZeroFillStoredData{0x1100, 0x00E1};

// The entry extraction.
inline constexpr Place kCreateOutput{0x1200, 0x001E};
inline constexpr Place kCloseOutput{0x1200, 0x0093};

}  // namespace qorun::places
