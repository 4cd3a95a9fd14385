#pragma once

#include <string_view>

#include "format/failure.h"
#include "qorun/error.hpp"

// Every tool but qorun reports a failure as a Linux program does; the format
// and the run give a Failure, which carries the host's errno, and these make
// of it the Error of the library, which names the file it concerns.
namespace qorun::host {

// The library's error kind that a host call's errno stands for.
ErrorCode CodeForErrno(int error);

// The Error for a failed host call on `label` (a path, or "descriptor 3"):
// the code of its errno and "LABEL: the system's text for it".
Error HostError(int error, std::string_view label);

// The Error for `failure` of an operation on `label`: the code and text of
// its errno, or its DOS message where the host gave none.
Error FileError(std::string_view label, const Failure& failure);

}  // namespace qorun::host
