/*
 * Implements `qopack check`. AddCheckCommand declares the arguments and hands an action to
 * RunWhenChosen, which calls CheckArchives. That opens and checks the archives one after another
 * and prints each report before going on to the next, through WriteText for people or JsonReport
 * and Dump for programs. Errors go to the error stream as well, and one bad archive does not keep
 * the rest from being checked.
 */
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "format/archive_check.h"
#include "format/name_text.h"
#include "qopack/archive_reader.h"
#include "qopack/commands.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

using Json = nlohmann::ordered_json;

// Lines of one kind shown as text before the rest are only counted.
constexpr std::size_t kShownPerKind = 10;

std::string Entry(int index, std::string_view name) {
  return "entry " + std::to_string(index) + " (" + PrintableName(name) + ")";
}

std::string Bytes(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "1 byte is", "2 bytes are".
std::string BytesAre(std::int64_t count) { return Bytes(count) + (count == 1 ? " is" : " are"); }

// Writes `lines` prefixed by `prefix`, up to kShownPerKind of them.
void WriteCapped(std::ostream& out, const std::string& prefix,
                 const std::vector<std::string>& lines) {
  // The cap holds per call, and so per kind of finding: 13 lines show the first 10 and then "and 3
  // more like it".
  for (std::size_t i = 0; i < lines.size() && i < kShownPerKind; ++i) {
    out << prefix << lines[i] << '\n';
  }
  if (lines.size() > kShownPerKind) {
    out << prefix << "and " << lines.size() - kShownPerKind << " more like it\n";
  }
}

void WriteText(const std::string& archive, const CheckReport& report, std::ostream& out) {
  const std::string prefix = archive + ": ";
  // Leaves the verdict line open; the branches below finish it, except for an archive whose only
  // trouble is a cut directory, which finishes it further down.
  out << prefix << VerdictOf(report) << ": ";
  if (report.empty) {
    out << "the file is empty: qorun reports it as missing\n";
    return;
  }
  if (report.stop) {
    out << "qorun stops at " << Entry(report.stop->index, report.stop->entry.name) << " with \""
        << MessageText(*report.stop->stop) << "\"";
    // The entry that stops qorun is itself not counted: 10 entries with the stop at index 6 leave
    // 10 - 6 - 1 = 3 unreached. A stop at the last entry gives 0 and adds nothing.
    if (const int unreached = report.entries - report.stop->index - 1; unreached > 0) {
      out << "; " << unreached << (unreached == 1 ? " more entry is" : " more entries are")
          << " not reached";
    }
    out << '\n';
  } else if (report.Sound()) {
    out << "qorun extracts all " << report.entries << (report.entries == 1 ? " entry" : " entries")
        << '\n';
  } else if (!report.zero_filled.empty()) {
    // The verdict line carries the sum over the entries: fills of 1 and 4 bytes give "5 bytes are
    // zero-filled". After a stop this branch is skipped, but the entries are still listed one by
    // one below.
    std::int64_t zeros = 0;
    for (const ZeroFill& fill : report.zero_filled) zeros += fill.bytes;
    out << report.zero_filled.size() << " of " << report.entries
        << " entries pass the end of the file: " << BytesAre(zeros) << " zero-filled\n";
  }

  // The cut directory is the verdict line itself when nothing else is wrong.
  if (report.cut_from) {
    // With neither a stop nor a zero fill, Sound() can only have failed because of the cut, so the
    // verdict line is still waiting for its text and a second prefix would land in the middle of
    // it.
    if (report.stop || !report.zero_filled.empty()) out << prefix;
    out << "the directory passes the end of the file from entry " << *report.cut_from
        << " on: its missing bytes read as zeros\n";
  }
  std::vector<std::string> lines;
  // These lines explain the verdict and so take the plain prefix; the kinds after them leave the
  // verdict alone and are marked as warnings.
  for (const ZeroFill& fill : report.zero_filled) {
    lines.push_back(Entry(fill.index, fill.name) +
                    " passes the end of the file: " + BytesAre(fill.bytes) + " zero-filled");
  }
  WriteCapped(out, prefix, lines);

  const std::string warning = prefix + "warning: ";
  // Emptied before each new kind, so that the cap and the "more like it" count do not mix kinds.
  lines.clear();
  for (const Overlap& overlap : report.overlaps) {
    lines.push_back(
        "the data of " + Entry(overlap.index, overlap.name) + " overlap " +
        (overlap.other ? Entry(*overlap.other, overlap.other_name) : std::string("the directory")) +
        ": " + Bytes(overlap.shared.size) + " at offset " + std::to_string(overlap.shared.offset));
  }
  WriteCapped(out, warning, lines);
  lines.clear();
  for (const Replacement& replacement : report.replacements) {
    lines.push_back(Entry(replacement.index, replacement.name) + " replaces " +
                    Entry(replacement.replaced, replacement.replaced_name) +
                    ": both are written as " + PrintableName(replacement.file_name));
  }
  WriteCapped(out, warning, lines);
  lines.clear();
  for (const ByteRun& run : report.uncovered) {
    lines.push_back(Bytes(run.size) + " at offset " + std::to_string(run.offset) +
                    (run.size == 1 ? " is" : " are") + " in no entry");
  }
  WriteCapped(out, warning, lines);
}

// One line of JSON; a path that is no UTF-8 keeps its valid parts.
std::string Dump(const Json& object) {
  // Indent -1 keeps the object on one line, as JSON Lines needs. The replace handler matters
  // because the default one throws on invalid UTF-8, which a path may hold.
  return EscapeC1Controls(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The library reads a braced list of pairs that each begin with a string as an object, not as an
// array.
Json JsonRun(const ByteRun& run) { return {{"offset", run.offset}, {"size", run.size}}; }

// Sets the same keys for each report, with null or an empty array where there is nothing to tell,
// so a consumer need not test for a key. The ordered type prints them in the order of the
// assignments here. Findings are listed in full, without the cap of the text form.
Json JsonReport(const std::string& archive, const CheckReport& report) {
  Json object;
  object["archive"] = archive;
  object["verdict"] = VerdictOf(report);
  object["length"] = report.length;
  object["entries"] = report.entries;
  // The number of entries in front of the stop, or all of them without one: a stop at index 6 of
  // 10 gives 6.
  object["reached"] = report.reached();
  object["stop"] = nullptr;
  if (report.stop) {
    object["stop"] = {{"index", report.stop->index},
                      {"name", LosslessName(report.stop->entry.name)},
                      {"message", MessageText(*report.stop->stop)}};
  }
  object["directory_cut_from"] = report.cut_from ? Json(*report.cut_from) : Json(nullptr);
  object["zero_filled"] = Json::array();
  for (const ZeroFill& fill : report.zero_filled) {
    object["zero_filled"].push_back(
        {{"index", fill.index}, {"name", LosslessName(fill.name)}, {"bytes", fill.bytes}});
  }
  object["overlaps"] = Json::array();
  for (const Overlap& overlap : report.overlaps) {
    // "with" is an entry's number or the string "directory", so a reader of the JSON has to accept
    // both types.
    object["overlaps"].push_back(
        {{"index", overlap.index},
         {"with", overlap.other ? Json(*overlap.other) : Json("directory")},
         {"offset", overlap.shared.offset},
         {"size", overlap.shared.size}});
  }
  object["replacements"] = Json::array();
  for (const Replacement& replacement : report.replacements) {
    object["replacements"].push_back({{"index", replacement.index},
                                      {"replaces", replacement.replaced},
                                      {"dos_name", LosslessName(replacement.file_name)}});
  }
  object["uncovered"] = Json::array();
  for (const ByteRun& run : report.uncovered) object["uncovered"].push_back(JsonRun(run));
  return object;
}

Expected<CheckReport> Checked(ArchiveReader& reader) {
  auto report = CheckArchive(reader.entries());
  if (!report) return host::FileError(reader.path(), report.failure());
  return std::move(*report);
}

// Gives one verdict per archive, as text lines or as one JSON object per
// line: "ok" when qorun extracts every entry and every stored byte comes from
// the archive, else "empty", "stops" (the entry and the message) or
// "truncated" (the entries and how many bytes extract as zeros). Overlapping
// data, replaced files and bytes in no entry are warnings. Returns 0 when
// every archive is ok, else 1.
int CheckArchives(const std::vector<std::string>& archives, bool json, std::ostream& out,
                  std::ostream& errors) {
  // Once an archive has failed, a later good one does not set this back to 0.
  int status = 0;
  for (const std::string& archive : archives) {
    if (!out) break;  // main reports the failed standard output
    auto reader = ArchiveReader::Open(archive);
    // A failed open is carried over into the report, so that the branch below handles it together
    // with a failed check.
    auto report = reader ? Checked(**reader) : Expected<CheckReport>(reader.error());
    if (!report) {
      status = ReportError(errors, report.error());
      // The JSON output gets an object for a failed archive too, so its lines still match the
      // archives in number and order. It has only these three keys.
      if (json) {
        // The reason alone: every error here is "ARCHIVE: reason".
        const std::string& message = report.error().message;
        const std::string prefix = archive + ": ";
        // For the archive a.res, "a.res: not seekable" becomes "not seekable"; a message without
        // the prefix is kept whole.
        const std::string reason =
            message.starts_with(prefix) ? message.substr(prefix.size()) : message;
        const Json object = {{"archive", archive}, {"verdict", "error"}, {"error", reason}};
        out << Dump(object) << '\n';
      }
      continue;
    }
    // Sound() looks at neither overlaps, replacements nor uncovered bytes, so warnings alone leave
    // the status at 0.
    if (!report->Sound()) status = 1;
    if (json) {
      out << Dump(JsonReport(archive, *report)) << '\n';
    } else {
      WriteText(archive, *report, out);
    }
  }
  return status;
}

}  // namespace

void AddCheckCommand(CLI::App& app, Action& action) {
  struct Arguments {
    std::vector<std::string> archives;
    bool json = false;
  };
  // Shared because the parser keeps references to the fields and fills them in after this function
  // has returned; the copy in the lambda keeps them alive until the action has run.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command =
      app.add_subcommand("check", "Tell whether qorun extracts each archive in full");
  command->add_option("ARCHIVE", arguments->archives, "The resource files to check")->required();
  command->add_flag("--json", arguments->json, "One JSON object per archive (JSON Lines)");
  command->footer(
      "The verdict is ok when qorun extracts every entry and every stored byte comes from the "
      "archive; stops, truncated or empty otherwise (exit status 1). Overlapping data, an entry "
      "that replaces an earlier one and bytes in no entry are warnings.");
  RunWhenChosen(*command, action, [arguments] {
    return CheckArchives(arguments->archives, arguments->json, std::cout, std::cerr);
  });
}

}  // namespace qorun::qopack
