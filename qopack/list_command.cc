#include "qopack/list_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "extractor/entry_extraction.h"
#include "extractor/resource_file.h"
#include "platform/posix_input_file.h"
#include "qopack/error.h"

namespace qorun::qopack {
namespace {

// A name with bytes that a terminal would act on is shown with them escaped.
std::string Printable(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

constexpr const char* kRowFormat = "%5s  %-12s %11s %11s";

std::string Row(const std::string& n, const std::string& name, const std::string& offset,
                const std::string& size) {
  char row[128];
  std::snprintf(row, sizeof row, kRowFormat, n.c_str(), name.c_str(), offset.c_str(), size.c_str());
  return row;
}

}  // namespace

void AddListCommand(CLI::App& app, Action& action) {
  auto archive = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("list", "Show every entry, and warn where qorun would stop");
  command->add_option("ARCHIVE", *archive, "The resource file to list")->required();
  RunWhenChosen(*command, action,
                [archive] { return ListArchive(*archive, std::cout, std::cerr); });
}

int ListArchive(const std::string& archive, std::ostream& out, std::ostream& errors) {
  auto opened = platform::PosixInputFile::Open(archive);
  if (!opened) return ReportError(errors, FileError(archive, opened.failure()));
  InputFile& file = **opened;
  if (file.Length() == 0) {
    out << "warning: the file is empty: qorun reports it as missing\n";
    return 1;
  }

  ResourceFile resource(file);
  const auto count = resource.ReadEntryCount();
  if (!count) return ReportError(errors, FileError(archive, count.failure()));
  out << Row("#", "NAME", "OFFSET", "SIZE") << '\n';
  for (int n = 0; n < *count; ++n) {
    const auto entry = resource.ReadDirectoryEntry(n);
    if (!entry) return ReportError(errors, FileError(archive, entry.failure()));
    out << Row(std::to_string(n), Printable(entry->name), std::to_string(entry->offset),
               std::to_string(entry->size))
        << '\n';
    if (layout::EntryOffset(n) + layout::kEntrySize > file.Length()) {
      out << "       warning: the entry is cut by the end of the file\n";
    }
    if (const auto stop = CertainStop(*entry)) {
      out << "       warning: qorun stops here with \"" << MessageText(*stop) << "\"\n";
      if (const int unreached = *count - n - 1; unreached > 0) {
        out << "       " << unreached << (unreached == 1 ? " more entry is" : " more entries are")
            << " not reached\n";
      }
      return 1;
    } else if (entry->size > 0 && std::int64_t{entry->offset} + entry->size > file.Length()) {
      out << "       warning: the data run past the end of the file and extract as zeros\n";
    }
  }
  return 0;
}

}  // namespace qorun::qopack
