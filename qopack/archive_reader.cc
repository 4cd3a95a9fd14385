#include "qopack/archive_reader.h"

#include <utility>

#include "qopack/messages.h"

namespace qorun::qopack {

Expected<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(const std::string& path, Empty empty) {
  auto opened = host::PosixInputFile::Open(path);
  if (!opened) return host::FileError(path, opened.failure());
  if (empty == Empty::kRefused && (*opened)->Length() == 0) {
    return Refused(path, "the file is empty: qorun reports it as missing");
  }
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(path, std::move(*opened)));
  auto entries = ArchiveEntries::Open(*reader->file_);
  if (!entries) return host::FileError(path, entries.failure());
  reader->entries_.emplace(std::move(*entries));
  return reader;
}

Expected<EntryFacts> ArchiveReader::Entry(int n) {
  auto facts = entries_->Entry(n);
  if (!facts) return host::FileError(path_, facts.failure());
  return std::move(*facts);
}

}  // namespace qorun::qopack
