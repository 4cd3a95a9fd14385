#include "host/new_file_mode.h"

#include <sys/stat.h>

namespace qorun::host {

bool GiveNewFileMode(int fd) {
  // The umask can only be read by setting it; it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ::fchmod(fd, kNewFileMode & ~mask) == 0;
}

}  // namespace qorun::host
