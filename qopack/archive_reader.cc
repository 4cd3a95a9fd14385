#include "qopack/archive_reader.h"

#include <utility>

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
  return FactsOf(n, std::move(*entry), Length());
}

}  // namespace qorun::qopack
