#pragma once

#include <span>

#include "format/failure.h"
#include "format/message.h"

namespace qorun::host {

// The host operations whose failures the tool reports.
enum class HostOperation {
  kOpen,    // an existing file, or a directory on the way to one
  kCreate,  // a new file
  kRead,
  kWrite,
  kClose,
  kRemove,
};

// The message that a failed host call's errno maps to.
Message MessageForErrno(int error, HostOperation operation);

// One row of the table: errno `error` maps to `message` for the operations in
// `operations` (all when empty). Exposed for the documentation test.
struct ErrnoRow {
  int error;
  std::span<const HostOperation> operations;
  Message message;
};
std::span<const ErrnoRow> ErrnoTable();

// The failure that errno `error` of a host call stands for, keeping `error`.
Failure HostFailure(int error, HostOperation operation);

// The failure that the errno of the host call just made stands for.
Failure LastHostFailure(HostOperation operation);

}  // namespace qorun::host
