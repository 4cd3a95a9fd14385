#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorun {

// The fixed table of failure messages. A failure is only ever shown as one of
// these texts, never as a number.
enum class Message : std::uint8_t {
  kBadFileNameOrNumber,
  kBadFileName,
  kFileAlreadyOpen,
  kPathNotFound,
  kTooManyFiles,
  kPermissionDenied,
  kPathFileAccessError,
  kDiskFull,
  kBadRecordNumber,
  kOverflow,
  kDeviceUnavailable,
  kDiskNotReady,
  kDiskMediaError,
  kDeviceFault,
  kDeviceIoError,
  kLast = kDeviceIoError,
};

inline constexpr std::array<std::string_view, 15> kMessageTexts = {
    "Bad file name or number", "Bad file name",     "File already open",      "Path not found",
    "Too many files",          "Permission denied", "Path/File access error", "Disk full",
    "Bad record number",       "Overflow",          "Device unavailable",     "Disk not ready",
    "Disk-media error",        "Device fault",      "Device I/O error",
};

static_assert(kMessageTexts.size() == static_cast<std::size_t>(Message::kLast) + 1,
              "every Message needs exactly one text");

constexpr std::string_view MessageText(Message message) {
  return kMessageTexts[static_cast<std::size_t>(message)];
}

}  // namespace qorun
