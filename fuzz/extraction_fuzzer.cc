// Runs the whole extraction on arbitrary input against the in-memory drive
// and checks what must hold for every archive, however made.
//
// Input: a settings byte, the command tail up to the first '\n', then the
// bytes of the resource file that the tail names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/run_invariants.h"
#include "run/run.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_file_services.h"

namespace {

using qorun::testing::FakeConsole;
using qorun::testing::FakeFileServices;

// The in-memory disk is small, so that sizes near 2^31 end in "Disk full"
// instead of in gigabytes of memory.
constexpr std::int64_t kCapacity = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto settings = static_cast<unsigned char>(input[0]);
  const std::size_t tail_end = input.find('\n', 1);
  if (tail_end == std::string_view::npos) return 0;
  const std::string tail(input.substr(1, tail_end - 1));
  const std::string archive(input.substr(tail_end + 1));

  FakeFileServices files;
  files.SetCapacity(kCapacity + std::ssize(archive));
  if (settings & 1) files.SetWriteProtected();
  if (settings & 2) files.SetDirectoryFull();
  if (settings & 4) files.AddFile("C:\\WORK\\EXISTS", "old", /*read_only=*/true);

  const auto resource = qorun::CheckName(qorun::FormArgument(tail), files.Drive());
  const bool has_resource = resource && !archive.empty();
  if (has_resource) files.AddFile(resource->ToString(), archive);

  FakeConsole console(/*interactive=*/settings & 8);
  const qorun::ExitStatus status = qorun::Run(tail, files, console);
  qorun::fuzzing::CheckRun(
      {tail, files, console, status, has_resource ? std::optional(archive) : std::nullopt});
  return 0;
}
