#include "tests/support/memory_extraction.h"

#include "run/run.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace qorun::testing {

MemoryExtraction ExtractInMemory(const std::string& archive) {
  FakeFileServices files;
  files.AddFile("C:\\QORUN.RES", archive);
  FakeConsole console;
  MemoryExtraction result;
  result.failure_report = Run("\\qorun.res", files, console) == ExitStatus::kFailure;
  const std::string work = "C:\\WORK\\";
  for (const auto& [path, file] : files.files()) {
    // C:\WORK\A.DAT is stored as A.DAT.
    if (path.starts_with(work)) result.files[path.substr(work.size())] = file->bytes;
  }
  return result;
}

}  // namespace qorun::testing
