#include <cstdio>
#include <exception>

#include "extractor/run.h"
#include "platform/posix_file_services.h"
#include "platform/process.h"
#include "platform/terminal_console.h"

int main(int argc, char** argv) {
  try {
    qorun::platform::PrepareProcess();
    qorun::platform::PosixFileServices files;
    qorun::platform::TerminalConsole console;
    // A reader of redirected output sees the lines so far before a long copy.
    files.BeforeLargeCopies([&console] { console.Flush(); });
    const auto status = qorun::Run(qorun::platform::CommandTail(argc, argv), files, console);
    return static_cast<int>(status);
  } catch (const std::exception& error) {
    // Only the host running out of memory gets here.
    std::fprintf(stderr, "qorun: %s\n", error.what());
    return static_cast<int>(qorun::ExitStatus::kFailure);
  }
}
