// Opens arbitrary bytes as an archive through libqorun and checks that it
// holds exactly what the extraction writes for the same bytes into an empty
// working directory of the in-memory drive: the same files under the same
// names, every read of every file giving the same bytes, and a stop exactly
// when the extraction ends in a failure report.
//
// Input: the bytes of the resource file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "qorun/archive.hpp"
#include "tests/support/memory_extraction.h"

namespace {

// Archives whose files, and the one a stop cuts short, come to more than
// this are only opened and searched: the extraction would write them all
// into memory.
constexpr std::uint64_t kExtractionBudget = std::uint64_t{1} << 20;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The whole of `entry`, read in pieces of `piece` bytes.
std::string ReadInPieces(const qorun::Archive& archive, const qorun::Entry& entry,
                         std::size_t piece) {
  std::string bytes;
  std::string buffer(piece, '\xAA');
  while (true) {
    auto read = archive.Read(entry, bytes.size(), std::as_writable_bytes(std::span(buffer)));
    Require(read.ok(), "reading memory never fails");
    Require(*read <= piece, "a read fills at most the buffer");
    if (*read == 0) return bytes;
    bytes.append(buffer, 0, *read);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto opened = qorun::Archive::FromMemory(std::as_bytes(std::span(bytes)));
  Require(opened.ok(), "memory always opens");
  const qorun::Archive& archive = *opened;
  const qorun::Stop* stop = archive.stop();

  std::set<std::string> names;
  std::size_t last_index = 0;
  for (const qorun::Entry& entry : archive.entries()) {
    Require(!entry.name.empty() && names.emplace(entry.name).second, "names are unique");
    Require(names.size() == 1 || entry.index > last_index, "entries in directory order");
    Require(stop == nullptr || entry.index < stop->index, "no entry from the stop on");
    Require(archive.Find(entry.name) == &entry, "an entry's name finds it");
    Require(archive.Find(entry.stored_name) == &entry, "an entry's stored name finds it");
    Require(entry.stored_length <= entry.length, "stored bytes are part of the length");
    last_index = entry.index;
  }

  // What the extraction writes, when it is small enough to hold.
  const std::size_t end = stop ? stop->index + 1 : archive.directory().size();
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < end; ++i) written += archive.directory()[i].length;
  // qorun takes an empty file for a missing one; the library, for no entries.
  if (written > kExtractionBudget || bytes.empty()) return 0;
  const auto extracted = qorun::testing::ExtractInMemory(std::string(bytes));
  Require(extracted.failure_report == (stop != nullptr), "a stop exactly on a failure report");

  // A stop in the data leaves the file it was writing cut short, in place of
  // an earlier one of its name.
  std::string cut_short;
  if (stop != nullptr && (stop->message == "Bad record number" || stop->message == "Overflow")) {
    cut_short = std::string(archive.directory()[stop->index].name);
    names.insert(cut_short);
  }
  std::set<std::string> extracted_names;
  for (const auto& [name, file] : extracted.files) extracted_names.insert(name);
  Require(names == extracted_names, "the archive holds the files the extraction writes");

  const std::size_t piece = size % 97 + 1;
  for (const qorun::Entry& entry : archive.entries()) {
    if (entry.name == cut_short) continue;
    const std::string& file = extracted.files.at(std::string(entry.name));
    Require(entry.length == file.size(), "an entry's length is its file's");
    Require(ReadInPieces(archive, entry, piece) == file, "every read agrees with the file");
  }
  return 0;
}
