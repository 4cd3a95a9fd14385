// The one file of qoview that reads through qopack: its check and its way
// of writing names.
#include "qoview/verdict.h"

#include "format/message.h"
#include "qopack/archive_check.h"
#include "qopack/name_text.h"

namespace qorun::qoview {
namespace {

std::string_view VerdictOf(const qopack::CheckReport& report) {
  if (report.empty) return "empty";
  if (report.stop) return "stops";
  if (!report.Sound()) return "truncated";
  return "ok";
}

Json RunOf(const qopack::ByteRun& run) { return {{"offset", run.offset}, {"size", run.size}}; }

}  // namespace

Json CheckOf(int descriptor) {
  Json object;
  auto reader = qopack::ArchiveReader::Open("/proc/self/fd/" + std::to_string(descriptor));
  auto report = reader ? qopack::CheckArchive(**reader)
                       : qopack::Expected<qopack::CheckReport>(reader.error());
  if (!report) {
    object["verdict"] = "error";
    object["error"] = report.error().reason;
    return object;
  }
  object["verdict"] = VerdictOf(*report);
  object["length"] = report->length;
  object["entries"] = report->entries;
  object["reached"] = report->reached();
  object["stop"] = nullptr;
  if (report->stop) {
    object["stop"] = {{"index", report->stop->index},
                      {"message", std::string(MessageText(*report->stop->stop))}};
  }
  object["directory_cut_from"] = report->cut_from ? Json(*report->cut_from) : Json(nullptr);
  Json& zero_filled = object["zero_filled"] = Json::array();
  for (const qopack::ZeroFill& fill : report->zero_filled) {
    zero_filled.push_back({{"index", fill.index}, {"bytes", fill.bytes}});
  }
  Json& overlaps = object["overlaps"] = Json::array();
  for (const qopack::Overlap& overlap : report->overlaps) {
    overlaps.push_back({{"index", overlap.index},
                        {"with", overlap.other ? Json(*overlap.other) : Json("directory")},
                        {"offset", overlap.shared.offset},
                        {"size", overlap.shared.size}});
  }
  Json& replacements = object["replacements"] = Json::array();
  for (const qopack::Replacement& replacement : report->replacements) {
    replacements.push_back({{"index", replacement.index}, {"replaces", replacement.replaced}});
  }
  Json& uncovered = object["uncovered"] = Json::array();
  for (const qopack::ByteRun& run : report->uncovered) uncovered.push_back(RunOf(run));
  return object;
}

std::string LosslessText(std::string_view bytes) { return qopack::LosslessName(bytes); }

}  // namespace qorun::qoview
