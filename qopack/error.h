#pragma once

#include <ostream>
#include <string>

#include "extractor/failure.h"

namespace qorun::qopack {

// The one error type of qopack: what went wrong, in the words of a Linux
// tool, and the file or files it concerns (empty when none).
struct Error {
  std::string subject;
  std::string reason;
};

// The reason for a failure: the host's text for its errno ("No such file or
// directory"), or the message of the failure where the host gave none.
std::string ReasonFor(const Failure& failure);

// `failure` of an operation on `subject`.
Error FileError(std::string subject, const Failure& failure);

// Writes "qopack: SUBJECT: REASON" (or "qopack: REASON") to `errors` and
// gives the exit status of an error, 1.
int ReportError(std::ostream& errors, const Error& error);

}  // namespace qorun::qopack
