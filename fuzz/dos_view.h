#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "format/name_rules.h"
#include "tests/support/fake_file_services.h"

namespace qorun::fuzzing {

// What one DOS path names.
struct ViewedFile {
  enum class Kind { kFile, kLink, kSpecial, kDirectory };
  Kind kind = Kind::kFile;
  std::string bytes;       // a file's contents
  bool read_only = false;  // a file without any write bit
  std::string link_to;     // a symbolic link's target, as the full DOS path it names

  friend bool operator==(const ViewedFile&, const ViewedFile&) = default;
};

// Everything below one directory, keyed by the full DOS path that names it.
using DosView = std::map<std::string, ViewedFile>;

// A host directory tree as the tool's name lookup sees it. Of the host names
// that fold alike, an exact match is found, else the first in byte order;
// the others, and names that the rules refuse, no DOS path reaches.
struct HostView {
  DosView named;
  std::map<std::string, std::filesystem::path> host_paths;    // of `named`
  std::map<std::string, std::pair<dev_t, ino_t>> identities;  // of the files in `named`
  DosView unreachable;                                        // keyed by host path
};

// Views the tree below `root`, whose DOS path is `root_path`, without
// following links.
HostView ViewHost(const std::filesystem::path& root, const DosPath& root_path);

// The same view of the fake drive, for the paths at and below `root_path`.
DosView ViewFake(const testing::FakeFileServices& files, const DosPath& root_path);

// Puts what `view` names onto the fake drive: files (hard links sharing one
// file), links, special files and directories.
void LoadFake(const HostView& view, testing::FakeFileServices& files);

}  // namespace qorun::fuzzing
