#include "qopack/messages.h"

#include <string>

namespace qorun::qopack {

Error Refused(std::string_view subject, std::string_view reason, ErrorCode code) {
  std::string message(subject);
  if (!message.empty()) message += ": ";
  message += reason;
  return Error{code, std::move(message)};
}

int ReportError(std::ostream& errors, const Error& error) {
  // A message about an empty file name, ": reason", shows the name as ''.
  errors << "qopack: " << (error.message.starts_with(": ") ? "''" : "") << error.message << '\n';
  return 1;
}

}  // namespace qorun::qopack
