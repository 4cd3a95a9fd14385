/*
 * Runs the tool from command tail to exit status. Run prints the banner and forms the argument,
 * then ExtractAll opens the resource file and hands its entries to EntryExtraction in directory
 * order. Failures travel up as values, and Run alone reports them. A missing or empty file is an
 * outcome rather than a failure: it prints its own line and no report.
 */
#include "run/run.h"

#include <algorithm>

#include "format/ascii.h"
#include "format/places.h"
#include "format/resource_file.h"
#include "run/entry_extraction.h"
#include "run/failure_report.h"

namespace qorun {
namespace {

enum class Outcome { kExtracted, kMissing };

// Opens the resource file, walks its directory and extracts every entry. Every
// file is closed by the time it returns, on every path.
Result<Outcome> ExtractAll(const std::string& argument, FileServices& files, Console& console) {
  const auto path = CheckName(argument, files.Drive());
  if (!path) return path.failure().At(places::kOpenResource);

  auto opened = files.OpenOrCreate(*path);
  if (!opened) return opened.failure().At(places::kOpenResource);
  std::unique_ptr<InputFile> file = std::move(opened->file);

  // OpenOrCreate makes a missing file, so missing and empty both show up as length 0.
  if (file->Length() == 0) {
    WriteLine(console, std::string(kCantFind) + argument);
    if (auto closed = file->Close(); !closed) {
      return closed.At(places::kCloseEmptyResource).failure();
    }
    // The probe leaves nothing behind; an empty file that was there stays.
    if (opened->created) {
      // Removal comes after the close, and only for a file this run created.
      if (auto removed = files.Remove(*path); !removed) {
        return removed.At(places::kRemoveEmptyResource).failure();
      }
    }
    return Outcome::kMissing;
  }

  ResourceFile resource(*file);
  const auto count = resource.ReadEntryCount();
  if (!count) return count.failure();

  // Keeps references to `resource` and `*path`, so both must outlive it.
  EntryExtraction extraction(resource, *path, files, console);
  for (int n = 0; n < *count; ++n) {
    const auto entry = resource.ReadDirectoryEntry(n);
    if (!entry) return entry.failure();
    // The first failure ends the walk; files already extracted stay.
    if (auto extracted = extraction.Extract(*entry); !extracted) return extracted.failure();
  }

  if (auto closed = file->Close(); !closed) return closed.At(places::kCloseResource).failure();
  return Outcome::kExtracted;
}

}  // namespace

std::string FormArgument(std::string_view command_tail) {
  // The explicit length 2 keeps the NUL in the search set. "  tarvo.res\r" ends up as "TARVO.RES";
  // a tail of blanks gives an empty argument, and Run shows the usage.
  command_tail = command_tail.substr(0, command_tail.find_first_of(std::string_view("\r\0", 2)));
  const std::size_t first = command_tail.find_first_not_of(' ');
  std::string argument(first == std::string_view::npos ? std::string_view{}
                                                       : command_tail.substr(first));
  std::transform(argument.begin(), argument.end(), argument.begin(), ToUpperAscii);
  return argument;
}

ExitStatus Run(std::string_view command_tail, FileServices& files, Console& console) {
  WriteLine(console, kBanner);

  const std::string argument = FormArgument(command_tail);
  if (argument.empty()) {
    WriteLine(console, kUsage);
    WriteLine(console, kExample);
    return ExitStatus::kSuccess;
  }

  const auto outcome = ExtractAll(argument, files, console);
  if (!outcome) {
    ReportFailure(outcome.failure(), console);
    return ExitStatus::kFailure;
  }
  return *outcome == Outcome::kExtracted ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

}  // namespace qorun
