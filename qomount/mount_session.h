#pragma once

#include "qomount/command_line.h"

namespace qorun::qomount {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Mounts the archive that `request` names on its mount point and serves it
// until it is unmounted (fusermount3 -u, or SIGINT, SIGTERM, SIGHUP). Every
// failure is reported on standard error as "qomount: WHAT: reason". Gives
// the exit status: 0 once unmounted, or in the background once mounted;
// kExitFailure when the mount point, the archive or /dev/fuse is unusable or
// the mount fails; kExitUsage for mount options that libfuse refuses.
int MountAndServe(const MountRequest& request);

}  // namespace qorun::qomount
