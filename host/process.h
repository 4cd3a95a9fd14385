#pragma once

#include <string>

namespace qorun::host {

// The command tail as DOS hands it over: the arguments behind one leading
// blank, joined by single blanks; empty when there are none.
std::string CommandTail(int argc, const char* const* argv);

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

// Readies the process for a run: a file-size limit then makes a write fail
// ("Disk full"), and a reader of standard output that goes away makes the
// console's writes fail (they are dropped), instead of killing the process.
void PrepareProcess();

}  // namespace qorun::host
