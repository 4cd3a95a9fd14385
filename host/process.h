#pragma once

#include <string>

namespace qorun::host {

// The command tail as DOS hands it over: the arguments behind one leading
// blank, joined by single blanks; empty when there are none.
std::string CommandTail(int argc, const char* const* argv);

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// the first file the tool opens never takes the place of standard input,
// output or error. Every tool calls it before it opens anything.
void OpenStandardDescriptors();

// Has a write past the file-size limit (ulimit -f) fail with EFBIG, "File
// too large", instead of the signal that kills the process and leaves the
// file half written.
void IgnoreFileSizeSignal();

// Readies the process for a run: a file-size limit then makes a write fail
// ("Disk full"), and a reader of standard output that goes away makes the
// console's writes fail (they are dropped), instead of killing the process.
void PrepareProcess();

}  // namespace qorun::host
