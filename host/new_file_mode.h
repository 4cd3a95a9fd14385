#pragma once

#include <sys/types.h>

namespace qorun::host {

// The mode that every file the tools create asks for; the umask takes its
// share, as for any program.
inline constexpr mode_t kNewFileMode = 0666;

// Gives the file open at `fd`, made private by mkostemp, the mode that an
// open with O_CREAT and kNewFileMode would have given it. False when the
// host refuses.
bool GiveNewFileMode(int fd);

}  // namespace qorun::host
