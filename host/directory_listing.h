#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "format/failure.h"

namespace qorun::host {

// The names of one host directory, looked up the DOS way: a folded part names
// the host entry of exactly that name, else the first host entry in byte
// order whose name folds to it. A host name that breaks the name rules can
// only be named exactly.
class DirectoryListing {
 public:
  void Add(std::string host_name);

  // Adds a file that the run made under `dos_name`, a name in its folded form.
  void AddFolded(const std::string& dos_name);

  // Forgets `host_name`, which the run itself made (so nothing else folds to
  // the same name).
  void Forget(const std::string& host_name);

  // The host name that `part` names, or null when there is none.
  const std::string* Find(const std::string& part) const;

 private:
  // Folded name -> the host name chosen for it.
  std::unordered_map<std::string, std::string> by_fold_;
  // Host names that differ from their folded form, for exact lookups.
  std::unordered_set<std::string> unfolded_;
};

// The listing of the host directory open at `directory`, as it is now. It is
// read through a descriptor of its own, so the position of `directory`'s
// stream is left alone.
Result<DirectoryListing> ReadDirectoryListing(int directory);

}  // namespace qorun::host
