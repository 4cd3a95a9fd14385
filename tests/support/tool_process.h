#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qorun::testing {

// How the tool's process ended and what it printed.
struct ToolRun {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct ToolOptions {
  std::filesystem::path working_directory;
  std::vector<std::string> arguments;
  // Where standard output goes; a pipe that the run reads back when empty.
  std::optional<std::filesystem::path> output_file;
  std::vector<std::pair<int, rlimit>> limits;  // applied in the child
  // When set, the child starts with only this many file descriptors free.
  std::optional<int> free_descriptors = std::nullopt;
  // When set, standard output's pipe is closed once this many bytes have
  // been read from it, as `| head -c N` does.
  std::optional<std::size_t> output_read_limit = std::nullopt;
};

// Runs `binary` as a child process, standard input from /dev/null.
ToolRun RunToolProcess(const std::filesystem::path& binary, const ToolOptions& options);

// Starts `binary` as a child process with standard output on `output_fd`
// (unless options.output_file is set) and standard input and error on
// /dev/null; the caller reads what it likes and then waits for the child.
pid_t StartToolProcess(const std::filesystem::path& binary, const ToolOptions& options,
                       int output_fd);
ToolRun WaitForToolProcess(pid_t child);

// The paths of the binaries under test.
std::filesystem::path QorunBinary();
std::filesystem::path QopackBinary();

}  // namespace qorun::testing
