/*
 * Turns the format check's report on one open archive into the JSON the viewer's API gives.
 * CheckOf reads through its own duplicate of the descriptor, lets CheckArchive do the judging and
 * only reshapes the result. A file that cannot be read comes back as an "error" object, while a
 * flaw found in the archive is an ordinary finding.
 */
#include "qoview/verdict.h"

#include "format/archive_check.h"
#include "format/message.h"
#include "host/descriptors.h"
#include "host/host_error.h"
#include "host/posix_input_file.h"

namespace qorun::qoview {
namespace {

Json RunOf(const ByteRun& run) { return {{"offset", run.offset}, {"size", run.size}}; }

Json Failed(const std::string& reason) { return {{"verdict", "error"}, {"error", reason}}; }

}  // namespace

Json CheckOf(int descriptor, std::string_view label) {
  auto copy = host::DuplicateDescriptor(descriptor, label);
  if (!copy) return Failed(copy.error().message);
  auto file = host::PosixInputFile::FromDescriptor(std::move(*copy));
  if (!file) return Failed(host::FileError(label, file.failure()).message);
  auto entries = ArchiveEntries::Open(**file);
  // A failed open is carried into `report` as its failure, so the one test below handles both
  // steps.
  auto report = entries ? CheckArchive(*entries) : Result<CheckReport>(entries.failure());
  if (!report) return Failed(host::FileError(label, report.failure()).message);

  Json object;
  object["verdict"] = VerdictOf(*report);
  object["length"] = report->length;
  object["entries"] = report->entries;
  object["reached"] = report->reached();
  // The key is present even when nothing stops the extraction; it then stays null.
  object["stop"] = nullptr;
  if (report->stop) {
    object["stop"] = {{"index", report->stop->index},
                      {"message", std::string(MessageText(*report->stop->stop))}};
  }
  object["directory_cut_from"] = report->cut_from ? Json(*report->cut_from) : Json(nullptr);
  // An ordered_json object keeps its members in a vector, so this reference holds only until the
  // next key is added to `object`; fill the array first.
  Json& zero_filled = object["zero_filled"] = Json::array();
  for (const ZeroFill& fill : report->zero_filled) {
    zero_filled.push_back({{"index", fill.index}, {"bytes", fill.bytes}});
  }
  Json& overlaps = object["overlaps"] = Json::array();
  // With A at 91 for 2 bytes and B at 92 for 1, B's finding is index 1, with 0, offset 92, size 1.
  for (const Overlap& overlap : report->overlaps) {
    overlaps.push_back({{"index", overlap.index},
                        {"with", overlap.other ? Json(*overlap.other) : Json("directory")},
                        {"offset", overlap.shared.offset},
                        {"size", overlap.shared.size}});
  }
  Json& replacements = object["replacements"] = Json::array();
  for (const Replacement& replacement : report->replacements) {
    replacements.push_back({{"index", replacement.index}, {"replaces", replacement.replaced}});
  }
  Json& uncovered = object["uncovered"] = Json::array();
  for (const ByteRun& run : report->uncovered) uncovered.push_back(RunOf(run));
  return object;
}

}  // namespace qorun::qoview
