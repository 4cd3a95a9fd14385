// qorun: extracts the resource file that the command line names into the working
// directory, through the real file system and the terminal.
#include <cstdio>
#include <exception>

#include "host/posix_file_services.h"
#include "host/process.h"
#include "host/terminal_console.h"
#include "run/run.h"

int main(int argc, char** argv) {
  qorun::host::OpenStandardDescriptors();
  try {
    qorun::host::PrepareProcess();
    qorun::host::PosixFileServices files;
    qorun::host::TerminalConsole console;
    // A reader of redirected output sees the lines so far before a long copy.
    files.BeforeLargeCopies([&console] { console.Flush(); });
    const auto status = qorun::Run(qorun::host::CommandTail(argc, argv), files, console);
    return static_cast<int>(status);
  } catch (const std::exception& error) {
    // Only the host running out of memory gets here.
    std::fprintf(stderr, "qorun: %s\n", error.what());
    return static_cast<int>(qorun::ExitStatus::kFailure);
  }
}
