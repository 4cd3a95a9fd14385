/*
 * Opens archives and hands out their entries one at a time. OpenArchive turns a path or standard
 * input into a regular file, ArchiveReader::Open builds the entries over it, and Entry adds the
 * archive's path to a read failure.
 */
#include "qopack/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "qopack/messages.h"

namespace qorun::qopack {

Expected<std::unique_ptr<host::PosixInputFile>> OpenArchive(const std::string& path,
                                                            host::Dash dash) {
  // Descriptor 0 is duplicated because the file object owns what it is given; closing it then
  // leaves standard input open. Under the other mode "-" is an ordinary file name.
  auto opened = dash == host::Dash::kStandardInput && path == "-"
                    ? host::PosixInputFile::FromDescriptor(
                          host::UniqueFd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)))
                    : host::PosixInputFile::Open(path);
  if (!opened) return host::FileError(path, opened.failure());
  if (!(*opened)->regular()) {
    struct stat status {};
    // Only picks the wording: the file is refused with the same code either way, even when fstat
    // fails.
    const bool stream = ::fstat((*opened)->fd(), &status) == 0 &&
                        (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    return stream ? Refused(path, "not seekable", ErrorCode::kNotRegularFile)
                  : Refused(path, "not a regular file", ErrorCode::kNotRegularFile);
  }
  return std::move(*opened);
}

Expected<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(const std::string& path, Empty empty) {
  auto opened = OpenArchive(path, host::Dash::kStandardInput);
  if (!opened) return opened.error();
  if (empty == Empty::kRefused && (*opened)->Length() == 0) {
    return Refused(path, "the file is empty: qorun reports it as missing");
  }
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(path, std::move(*opened)));
  // The reader must own the file first, as the entries are opened on it.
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
