#pragma once

#include <sys/types.h>

namespace qorun::host {

// The mode that every file the tools create asks for; the umask takes its
// share, as for any program.
inline constexpr mode_t kNewFileMode = 0666;

}  // namespace qorun::host
