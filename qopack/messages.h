#pragma once

#include <ostream>
#include <string_view>

#include "host/host_error.h"
#include "qorun/error.hpp"

namespace qorun::qopack {

// qopack's failures are the library's Error: those of the host made by
// host::FileError and host::HostError, qopack's own refusals by Refused.

// The Error for qopack refusing something about `subject` (a file, a member;
// empty for none): "SUBJECT: REASON", or "REASON".
Error Refused(std::string_view subject, std::string_view reason,
              ErrorCode code = ErrorCode::kInvalidArgument);

// Writes "qopack: MESSAGE" to `errors` and gives the exit status of an error, 1.
int ReportError(std::ostream& errors, const Error& error);

}  // namespace qorun::qopack
