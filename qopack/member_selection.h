#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qopack/archive_reader.h"
#include "qorun/error.hpp"

namespace qorun::qopack {

// Whether `text` matches the glob `pattern` ("*", "?", "[a-z]", "[!x]"), as
// fnmatch(3) matches it with the letters a-z and A-Z taken as equal.
bool GlobMatches(std::string_view pattern, std::string_view text);

// The entries that the MEMBER arguments of `qopack extract` choose. A member
// is "@N" (the entry of index N), a glob (any of "*?[") matched against the
// name that qorun writes, or a name, which chooses the entries whose name
// folds as it does. An entry that qorun refuses has no name that it writes:
// a glob is matched against its stored name and a name must be that name.
class MemberSelection {
 public:
  // Every entry when `members` is empty. Fails for an "@" with no index.
  static Expected<MemberSelection> Parse(const std::vector<std::string>& members);

  // Whether some member chooses the entry; remembers which members did.
  bool Chooses(const EntryFacts& facts);

  // The members that have chosen no entry so far.
  std::vector<std::string> Unmatched() const;

 private:
  enum class Kind { kIndex, kGlob, kName, kStoredName };
  struct Member {
    std::string text;
    Kind kind;
    std::string key;  // the folded name, or the glob
    long index = 0;
    bool matched = false;
  };
  bool Matches(const Member& member, const EntryFacts& facts) const;

  std::vector<Member> members_;
};

}  // namespace qorun::qopack
