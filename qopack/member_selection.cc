#include "qopack/member_selection.h"

#include <algorithm>
#include <charconv>

#include "format/ascii.h"
#include "format/name_rules.h"

namespace qorun::qopack {
namespace {

// Matches the class that starts at pattern[at] (just behind its "[") against
// `c`; gives where the class ends (behind its "]"), or npos when it is not
// closed and "[" stands for itself.
std::size_t MatchClass(std::string_view pattern, std::size_t at, char c, bool& matched) {
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  const auto folded = static_cast<unsigned char>(ToUpperAscii(c));
  bool found = false;
  // A "]" first in the class stands for itself.
  for (std::size_t i = at; i < pattern.size(); ++i) {
    if (pattern[i] == ']' && i > at) {
      matched = found != negated;
      return i + 1;
    }
    const auto low = static_cast<unsigned char>(ToUpperAscii(pattern[i]));
    auto high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<unsigned char>(ToUpperAscii(pattern[i + 2]));
      i += 2;
    }
    if (folded >= low && folded <= high) found = true;
  }
  return std::string_view::npos;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // Greedy with one point to go back to: the last "*" seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        bool matched = false;
        const std::size_t end = MatchClass(pattern, p + 1, text[t], matched);
        if (end != std::string_view::npos) {
          if (matched) {
            p = end;
            ++t;
            continue;
          }
        } else if (ToUpperAscii(text[t]) == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (ToUpperAscii(c) == ToUpperAscii(text[t])) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Expected<MemberSelection> MemberSelection::Parse(const std::vector<std::string>& members) {
  MemberSelection selection;
  for (const std::string& text : members) {
    Member member{text, Kind::kName, {}};
    if (text.starts_with('@')) {
      const char* end = text.data() + text.size();
      const auto [at, error] = std::from_chars(text.data() + 1, end, member.index);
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
