/*
 * Pairs the reason for a failure with its subject and prints both as one line, returning a status
 * that callers can pass straight on.
 */
#include "qopack/error.h"

#include <cstring>

#include "format/message.h"

namespace qorun::qopack {

std::string ReasonFor(const Failure& failure) {
  // A nonzero errno wins; the message is used only at 0.
  if (failure.host_error != 0) return std::strerror(failure.host_error);
  return std::string(MessageText(failure.message));
}

Error FileError(std::string subject, const Failure& failure) {
  return {std::move(subject), ReasonFor(failure)};
}

int ReportError(std::ostream& errors, const Error& error) {
  errors << "qopack: ";
  if (!error.subject.empty()) errors << error.subject << ": ";
  errors << error.reason << '\n';
  return 1;
}

}  // namespace qorun::qopack
