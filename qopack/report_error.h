#pragma once

#include <ostream>
#include <string_view>

namespace qorun::qopack {

// Writes "qopack: WHAT: WHY" to `errors` and gives the exit status of an error.
inline int ReportError(std::ostream& errors, std::string_view what, std::string_view why) {
  errors << "qopack: " << what << ": " << why << '\n';
  return 1;
}

}  // namespace qorun::qopack
