#pragma once

#include <string_view>

#include "qorun/archive.hpp"

namespace qorun::library {

// The library's error kind that a host call's errno stands for.
ErrorCode CodeForErrno(int error);

// The Error for a failed host call on `label` (a path, or "descriptor 3"):
// the code of its errno and "LABEL: the system's text for it".
Error HostError(int error, std::string_view label);

}  // namespace qorun::library
