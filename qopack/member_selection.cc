/*
 * Sorts member texts into matchers once, then tests archive entries against them. Parse gives a
 * text the first kind that fits: index, glob, foldable name, or stored name. Chooses compares an
 * entry with the matchers and flags those that hit, and Unmatched reads these flags, so it is
 * meaningful only after the entries have gone through Chooses.
 */
#include "qopack/member_selection.h"

#include <fnmatch.h>

#include <charconv>

#include "format/name_rules.h"
#include "qopack/messages.h"

namespace qorun::qopack {

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // No FNM_PATHNAME nor FNM_PERIOD: a DOS name has no "/" and may start with
  // any character; no escape either: a backslash stands for itself.
  return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(),
                 FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

Expected<MemberSelection> MemberSelection::Parse(const std::vector<std::string>& members) {
  MemberSelection selection;
  for (const std::string& text : members) {
    Member member{text, Kind::kName, {}};
    if (text.starts_with('@')) {
      const char* end = text.data() + text.size();
      const auto [at, error] = std::from_chars(text.data() + 1, end, member.index);
      // "@3x" stops short of the end, "@-1" parses but is negative, and a number too large for
      // long sets the error; all are refused.
      if (error != std::errc() || at != end || text.size() == 1 || member.index < 0) {
        return Refused(text, "not an entry index (@0 is the first entry)");
      }
      member.kind = Kind::kIndex;
    } else if (text.find_first_of("*?[") != std::string::npos) {
      member.kind = Kind::kGlob;
      member.key = text;
    } else if (auto folded = FoldPart(text, Wildcards::kRefused)) {
      member.key = std::move(*folded);
    } else {
      // A text that does not fold can still name an entry by its exact stored name.
      member.kind = Kind::kStoredName;
      member.key = text;
    }
    selection.members_.push_back(std::move(member));
  }
  return selection;
}

bool MemberSelection::Matches(const Member& member, const EntryFacts& facts) const {
  switch (member.kind) {
    case Kind::kIndex:
      return member.index == facts.index;
    case Kind::kGlob:
      return GlobMatches(member.key, facts.file_name ? *facts.file_name : facts.entry.name);
    case Kind::kName:
      // An entry that qorun refuses is named by its stored name.
      return facts.file_name ? *facts.file_name == member.key : facts.entry.name == member.text;
    case Kind::kStoredName:
      return facts.entry.name == member.key;
  }
  return false;
}

bool MemberSelection::Chooses(const EntryFacts& facts) {
  if (members_.empty()) return true;
  bool chosen = false;
  for (Member& member : members_) {
    // No early exit: if "*" and "@0" both choose entry 0, both must be flagged, or Unmatched would
    // report the second.
    if (Matches(member, facts)) member.matched = chosen = true;
  }
  return chosen;
}

std::vector<std::string> MemberSelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (const Member& member : members_) {
    if (!member.matched) unmatched.push_back(member.text);
  }
  return unmatched;
}

}  // namespace qorun::qopack
