/*
 * Brings a host directory tree and the fake drive into the same form, a map from DOS path to what
 * it names, so that the two can be compared. ViewDirectory walks the host tree, folding each name,
 * and ViewOne describes what it finds. LoadFake goes the other way and needs the file identities
 * that the walk records.
 */
#include "fuzz/dos_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace qorun::fuzzing {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the host file at `path` is, with a link's target resolved from
// `directory`, the DOS path of the directory that holds the link.
ViewedFile ViewOne(const fs::path& path, const struct stat& status, const DosPath& directory) {
  ViewedFile file;
  if (S_ISDIR(status.st_mode)) {
    file.kind = ViewedFile::Kind::kDirectory;
  } else if (S_ISLNK(status.st_mode)) {
    file.kind = ViewedFile::Kind::kLink;
    const std::string target = fs::read_symlink(path).string();
    const auto named = CheckName(target, DriveState{directory.drive, directory.parts});
    // A target that the rules refuse keeps its host text, so links with different refused targets
    // still compare unequal.
    file.link_to = named ? named->ToString() : "(no DOS name) " + target;
  } else if (S_ISREG(status.st_mode)) {
    file.bytes = Contents(path);
    // One write bit of the three is enough: mode 0464 is writable, 0444 read-only.
    file.read_only = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  } else {
    file.kind = ViewedFile::Kind::kSpecial;
  }
  return file;
}

void ViewDirectory(const fs::path& directory, const DosPath& dos_directory, HostView& view) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting makes the choice among names that fold alike
  // repeatable.
  std::sort(names.begin(), names.end());
  // Folded name -> the host name found for it: an exact match, else the first.
  std::map<std::string, std::string> found;
  for (const std::string& name : names) {
    const auto folded = FoldPart(name, Wildcards::kRefused);
    if (!folded) continue;
    auto [it, inserted] = found.try_emplace(*folded, name);
    if (!inserted && name == *folded) it->second = name;
  }

  for (const std::string& name : names) {
    const fs::path path = directory / name;
    struct stat status {};
    // lstat describes a link itself, so a link to a directory is never descended into and cannot
    // make the walk loop.
    if (::lstat(path.c_str(), &status) != 0) continue;
    const auto folded = FoldPart(name, Wildcards::kRefused);
    // The first pass must be complete here, as a later exact match may still take a name over. A
    // directory that loses is recorded, but nothing below it is.
    if (!folded || found.at(*folded) != name) {
      view.unreachable[path.string()] = ViewOne(path, status, dos_directory);
      continue;
    }
    DosPath dos_path = dos_directory;
    dos_path.parts.push_back(*folded);
    const std::string key = dos_path.ToString();
    view.named[key] = ViewOne(path, status, dos_directory);
    view.host_paths[key] = path;
    // Hard links to one file share this pair, which is how LoadFake recognises them.
    if (S_ISREG(status.st_mode)) view.identities[key] = {status.st_dev, status.st_ino};
    if (S_ISDIR(status.st_mode)) ViewDirectory(path, dos_path, view);
  }
}

bool AtOrBelow(const std::string& key, const std::string& root) {
  // The added backslash keeps siblings out: for C:\WORK, C:\WORK\A matches and C:\WORKS does not.
  return key == root || key.starts_with(root + "\\");
}

}  // namespace

HostView ViewHost(const fs::path& root, const DosPath& root_path) {
  HostView view;
  view.named[root_path.ToString()] = ViewedFile{ViewedFile::Kind::kDirectory, {}, false, {}};
  view.host_paths[root_path.ToString()] = root;
  ViewDirectory(root, root_path, view);
  return view;
}

DosView ViewFake(const testing::FakeFileServices& files, const DosPath& root_path) {
  const std::string root = root_path.ToString();
  DosView view;
  for (const std::string& directory : files.directories()) {
    if (AtOrBelow(directory, root)) view[directory].kind = ViewedFile::Kind::kDirectory;
  }
  for (const auto& [path, file] : files.files()) {
    if (!AtOrBelow(path, root)) continue;
    ViewedFile& viewed = view[path];
    if (!file->link_to.empty()) {
      viewed.kind = ViewedFile::Kind::kLink;
      viewed.link_to = file->link_to;
    } else if (file->special) {
      viewed.kind = ViewedFile::Kind::kSpecial;
    } else {
      viewed.bytes = file->bytes;
      viewed.read_only = file->read_only;
    }
  }
  return view;
}

void LoadFake(const HostView& view, testing::FakeFileServices& files) {
  std::map<std::pair<dev_t, ino_t>, std::string> first_name;
  for (const auto& [path, file] : view.named) {
    switch (file.kind) {
      case ViewedFile::Kind::kDirectory:
        files.AddDirectory(path);
        break;
      case ViewedFile::Kind::kLink:
        files.AddLink(path, file.link_to);
        break;
      case ViewedFile::Kind::kSpecial:
        files.AddSpecial(path);
        break;
      case ViewedFile::Kind::kFile:
        // Of paths sharing an identity, the first in map order creates the file and the later ones
        // link to it, so the link's source is already there. Every kFile path in `named` needs an
        // identity, or at() throws.
        if (auto [it, first] = first_name.try_emplace(view.identities.at(path), path); !first) {
          files.AddHardLink(path, it->second);
        } else {
          files.AddFile(path, file.bytes, file.read_only);
        }
        break;
    }
  }
}

}  // namespace qorun::fuzzing
