#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "format/name_text.h"
#include "qopack/archive_reader.h"
#include "qopack/commands.h"
#include "qopack/digests.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

struct ListRequest {
  std::string archive;
  bool json = false;
  std::vector<DigestKind> digests;  // taken over the bytes that qorun writes
};

using Json = nlohmann::ordered_json;

std::string Row(const std::string& n, const std::string& name, const std::string& offset,
                const std::string& size) {
  char row[128];
  std::snprintf(row, sizeof row, "%5s  %-12s %11s %11s", n.c_str(), name.c_str(), offset.c_str(),
                size.c_str());
  return row;
}

// The digests of the bytes that qorun writes for `facts`; none where it stops
// or none are asked for.
Expected<std::vector<std::string>> DigestsOf(ArchiveReader& reader, const EntryFacts& facts,
                                             Digests* digests, DigestOutput* output) {
  if (digests == nullptr || facts.stop) return std::vector<std::string>{};
  if (auto copied = reader.resource().CopyTo(*output, facts.entry.offset, facts.entry.size);
      !copied) {
    return host::FileError(reader.path(), copied.failure());
  }
  return digests->Finish();
}

Json JsonLine(const EntryFacts& facts, const std::vector<DigestKind>& kinds,
              const std::vector<std::string>& digests) {
  Json line;
  line["index"] = facts.index;
  line["name"] = LosslessName(facts.entry.name);
  line["dos_name"] = facts.file_name ? Json(LosslessName(*facts.file_name)) : Json(nullptr);
  line["offset"] = facts.entry.offset;
  line["size"] = facts.entry.size;
  line["stop"] = facts.stop ? Json(std::string(MessageText(*facts.stop))) : Json(nullptr);
  line["zero_filled"] = facts.zero_filled();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    line[std::string(DigestName(kinds[i]))] = digests.empty() ? Json(nullptr) : Json(digests[i]);
  }
  return line;
}

std::string TextDigests(const std::vector<DigestKind>& kinds,
                        const std::vector<std::string>& digests, bool heading) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // As wide as the digest in hex.
    const std::size_t width = kinds[i] == DigestKind::kCrc32  ? 8
                              : kinds[i] == DigestKind::kMd5  ? 32
                              : kinds[i] == DigestKind::kSha1 ? 40
                                                              : 64;
    std::string cell = heading           ? std::string(DigestName(kinds[i]))
                       : digests.empty() ? std::string("-")
                                         : digests[i];
    for (char& c : cell) {
      if (heading) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    cell.resize(std::max(cell.size(), width), ' ');
    text += "  " + cell;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// As text: one row per entry (number, name as stored, offset, size, the
// digests asked for), warnings where its data pass the end of the file, up to
// the first entry that qorun stops on, with the reason, and a count of the
// entries that qorun never reaches. As JSON Lines: one object per entry, every
// entry. Returns 1 when qorun would stop on some entry whatever the target
// directory holds, or on an error; else 0.
int ListArchive(const ListRequest& request, std::ostream& out, std::ostream& errors) {
  auto reader = ArchiveReader::Open(request.archive, ArchiveReader::Empty::kRefused);
  if (!reader) return ReportError(errors, reader.error());
  std::unique_ptr<Digests> digests;
  std::unique_ptr<DigestOutput> digest_output;
  if (!request.digests.empty()) {
    auto made = Digests::Create(request.digests);
    if (!made) return ReportError(errors, made.error());
    digests = std::move(*made);
    digest_output = std::make_unique<DigestOutput>(*digests);
  }

  if (!request.json) {
    out << Row("#", "NAME", "OFFSET", "SIZE") << TextDigests(request.digests, {}, true) << '\n';
  }
  bool stops = false;
  const int count = (*reader)->EntryCount();
  // Once standard output fails, main reports it: nothing more is read.
  for (int n = 0; n < count && out; ++n) {
    auto facts = (*reader)->Entry(n);
    if (!facts) return ReportError(errors, facts.error());
    auto entry_digests = DigestsOf(**reader, *facts, digests.get(), digest_output.get());
    if (!entry_digests) return ReportError(errors, entry_digests.error());
    stops = stops || facts->stop.has_value();

    if (request.json) {
      out << EscapeC1Controls(JsonLine(*facts, request.digests, *entry_digests).dump()) << '\n';
      continue;
    }
    out << Row(std::to_string(n), PrintableName(facts->entry.name),
               std::to_string(facts->entry.offset), std::to_string(facts->entry.size))
        << TextDigests(request.digests, *entry_digests, false) << '\n';
    if (facts->cut) out << "       warning: the entry is cut by the end of the file\n";
    if (facts->stop) {
      out << "       warning: qorun stops here with \"" << MessageText(*facts->stop) << "\"\n";
      if (const int unreached = count - n - 1; unreached > 0) {
        out << "       " << unreached << (unreached == 1 ? " more entry is" : " more entries are")
            << " not reached\n";
      }
      break;
    }
    if (facts->zero_filled() > 0) {
      out << "       warning: the data run past the end of the file and extract as zeros\n";
    }
  }
  return stops ? 1 : 0;
}

}  // namespace

void AddListCommand(CLI::App& app, Action& action) {
  auto request = std::make_shared<ListRequest>();
  auto digest_names = std::make_shared<std::vector<std::string>>();
  std::vector<std::string> kinds;
  for (const DigestKind kind : kDigestKinds) kinds.emplace_back(DigestName(kind));
  CLI::App* command =
      app.add_subcommand("list", "Show every entry, and warn where qorun would stop");
  command->add_option("ARCHIVE", request->archive, "The resource file to list")->required();
  command->add_flag("--json", request->json, "One JSON object per entry (JSON Lines)");
  command
      ->add_option("--hash", *digest_names,
                   "Digests of the bytes qorun writes: crc32, md5, sha1, sha256")
      ->delimiter(',')
      ->check(OneOf(kinds))
      ->type_name("KIND");
  RunWhenChosen(*command, action, [request, digest_names] {
    for (const std::string& name : *digest_names) {
      const DigestKind kind = *DigestNamed(name);
      if (std::find(request->digests.begin(), request->digests.end(), kind) ==
          request->digests.end()) {
        request->digests.push_back(kind);
      }
    }
    return ListArchive(*request, std::cout, std::cerr);
  });
}

}  // namespace qorun::qopack
