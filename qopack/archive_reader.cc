#include "qopack/archive_reader.h"

#include "run/entry_extraction.h"

namespace qorun::qopack {

ArchiveReader::ArchiveReader(std::string path, std::unique_ptr<host::PosixInputFile> file)
    : path_(std::move(path)), file_(std::move(file)), resource_(*file_) {}

Expected<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(const std::string& path) {
  auto opened = host::PosixInputFile::Open(path);
  if (!opened) return FileError(path, opened.failure());
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(path, std::move(*opened)));
  if (reader->Length() == 0) return reader;
  const auto count = reader->resource_.ReadEntryCount();
  if (!count) return FileError(path, count.failure());
  reader->stored_count_ = *count;
  reader->count_ = std::max<int>(*count, 0);
  return reader;
}

Expected<EntryFacts> ArchiveReader::Entry(int n) {
  auto entry = resource_.ReadDirectoryEntry(n);
  if (!entry) return FileError(path_, entry.failure());
  EntryFacts facts;
  facts.index = n;
  facts.entry = std::move(*entry);
  auto outcome = CertainOutcome(facts.entry);
  facts.file_name = std::move(outcome.file_name);
  facts.stop = outcome.stop;
  facts.data = ExtentOf(facts.entry.offset, facts.entry.size, Length());
  facts.cut = layout::EntryOffset(n) + layout::kEntrySize > Length();
  return facts;
}

}  // namespace qorun::qopack
