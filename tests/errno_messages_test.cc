/*
 * Checks the message chosen for a failed system call, which depends on both the errno value and
 * the operation that failed. A single test walks a table of such pairs and looks each one up
 * through MessageForErrno.
 */
#include "host/errno_messages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qorun::host {
namespace {

using enum HostOperation;

TEST(ErrnoMessagesTest, MapsEachErrnoOnce) {
  // An errno has several rows where the operation changes the answer. ENOSPC means too many files
  // when creating but a full disk when writing or closing, and EIO is a device fault on write and
  // close but an I/O error on read and open.
  constexpr struct {
    int error;
    HostOperation operation;
    Message message;
  } kCases[] = {
      {ENOENT, kOpen, Message::kPathNotFound},
      {ENOTDIR, kCreate, Message::kPathNotFound},
      {ELOOP, kOpen, Message::kPathNotFound},
      {ENOSPC, kCreate, Message::kTooManyFiles},
      {EDQUOT, kCreate, Message::kTooManyFiles},
      {EMFILE, kOpen, Message::kTooManyFiles},
      {ENFILE, kCreate, Message::kTooManyFiles},
      {ENOSPC, kWrite, Message::kDiskFull},
      {EDQUOT, kWrite, Message::kDiskFull},
      {EFBIG, kWrite, Message::kDiskFull},
      {ENOSPC, kClose, Message::kDiskFull},
      {EROFS, kCreate, Message::kPermissionDenied},
      {ETXTBSY, kOpen, Message::kPermissionDenied},
      {EBUSY, kOpen, Message::kPermissionDenied},
      {EAGAIN, kOpen, Message::kPermissionDenied},
      {EACCES, kOpen, Message::kPathFileAccessError},
      {EPERM, kRemove, Message::kPathFileAccessError},
      {EISDIR, kOpen, Message::kPathFileAccessError},
      {EINVAL, kRead, Message::kPathFileAccessError},
      {ENXIO, kOpen, Message::kDeviceUnavailable},
      {ENODEV, kOpen, Message::kDeviceUnavailable},
      {ENOMEDIUM, kRead, Message::kDiskNotReady},
      {EMEDIUMTYPE, kOpen, Message::kDiskMediaError},
      {EIO, kWrite, Message::kDeviceFault},
      {EIO, kClose, Message::kDeviceFault},
      {EIO, kRead, Message::kDeviceIoError},
      {EIO, kOpen, Message::kDeviceIoError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    // Compares the texts, so a failure shows the wording instead of a bare enum value.
    EXPECT_EQ(MessageText(MessageForErrno(c.error, c.operation)), MessageText(c.message));
  }
}

}  // namespace
}  // namespace qorun::host
