#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "qorun/error.hpp"

namespace qorun::qoview {

// Starts `program` (looked up in PATH unless it holds a slash) with
// `arguments` (argv[0] first), `input`, `output` and `errors` as its standard
// input, output and error where they are not -1, no other descriptor of the
// viewer's, and
// no signal blocked (the viewer blocks SIGINT and SIGTERM for the thread that
// waits for them). Gives its pid, or why it cannot start.
Expected<pid_t> StartChild(const std::string& program, std::vector<std::string> arguments,
                           int input, int output, int errors);

}  // namespace qorun::qoview
