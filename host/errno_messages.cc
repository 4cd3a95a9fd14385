/*
 * Turns the errno of a failed host call into one of the tool's messages, by a table searched from
 * the top. A row can be limited to certain operations, so one errno may read differently for a
 * create and for a write. HostFailure joins the message to the raw errno, and LastHostFailure
 * feeds it the current one.
 */
#include "host/errno_messages.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace qorun::host {
namespace {

using enum HostOperation;

constexpr std::array<HostOperation, 0> kAny{};
constexpr std::array kCreating{kCreate};
// Close counts as writing, since a full disk may be reported only then.
constexpr std::array kWriting{kWrite, kClose};

// Rows are tried in order; the first whose errno and operation match wins.
constexpr std::array<ErrnoRow, 22> kTable{{
    {ENOENT, kAny, Message::kPathNotFound},        {ENOTDIR, kAny, Message::kPathNotFound},
    {ELOOP, kAny, Message::kPathNotFound},         {EMFILE, kAny, Message::kTooManyFiles},
    {ENFILE, kAny, Message::kTooManyFiles},        {ENOSPC, kCreating, Message::kTooManyFiles},
    {EDQUOT, kCreating, Message::kTooManyFiles},   {ENOSPC, kWriting, Message::kDiskFull},
    {EDQUOT, kWriting, Message::kDiskFull},        {EFBIG, kWriting, Message::kDiskFull},
    {EROFS, kAny, Message::kPermissionDenied},     {ETXTBSY, kAny, Message::kPermissionDenied},
    {EBUSY, kAny, Message::kPermissionDenied},     {EAGAIN, kAny, Message::kPermissionDenied},
    {ENXIO, kAny, Message::kDeviceUnavailable},    {ENODEV, kAny, Message::kDeviceUnavailable},
    {ENOMEDIUM, kAny, Message::kDiskNotReady},     {EMEDIUMTYPE, kAny, Message::kDiskMediaError},
    {EIO, kWriting, Message::kDeviceFault},        {EIO, kAny, Message::kDeviceIoError},
    {EACCES, kAny, Message::kPathFileAccessError}, {EPERM, kAny, Message::kPathFileAccessError},
}};

}  // namespace

Message MessageForErrno(int error, HostOperation operation) {
  for (const ErrnoRow& row : kTable) {
    if (row.error != error) continue;
    // EIO on kWrite stops at the kWriting row, kDeviceFault; on kRead it passes that row and takes
    // the kAny one, kDeviceIoError, so the narrower row must stand first. ENOSPC on kOpen matches
    // neither of its rows and falls through.
    if (row.operations.empty() || std::find(row.operations.begin(), row.operations.end(),
                                            operation) != row.operations.end()) {
      return row.message;
    }
  }
  // EISDIR and every other refusal.
  return Message::kPathFileAccessError;
}

std::span<const ErrnoRow> ErrnoTable() { return kTable; }

Failure HostFailure(int error, HostOperation operation) {
  return Failure{MessageForErrno(error, operation), {}, error};
}

// Call it before anything else that can change errno, such as a close.
Failure LastHostFailure(HostOperation operation) { return HostFailure(errno, operation); }

}  // namespace qorun::host
