#include "qopack/member_selection.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "extractor/ascii.h"
#include "extractor/entry_extraction.h"
#include "extractor/name_rules.h"

namespace qorun::qopack {
namespace {

std::optional<std::size_t> EntryNumber(std::string_view member) {
  if (member.size() < 2 || member.front() != '@') return std::nullopt;
  const std::string_view digits = member.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

bool IsGlob(std::string_view member) { return member.find_first_of("*?[") != std::string::npos; }

bool SameLetter(char a, char b) { return ToUpperAscii(a) == ToUpperAscii(b); }

// Matches the set that starts behind the '[' at `pattern[0]`; gives the
// length of the set with its brackets, or nothing when it is not closed.
std::optional<std::size_t> MatchSet(std::string_view pattern, char c, bool& matched) {
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    const char low = pattern[i];
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const char high = pattern[i + 2];
      const char upper = ToUpperAscii(c);
      const char lower = static_cast<char>(IsAsciiLetter(c) ? (upper - 'A' + 'a') : c);
      found = found || (low <= upper && upper <= high) || (low <= lower && lower <= high);
      i += 3;
    } else {
      found = found || SameLetter(low, c);
      ++i;
    }
  }
  if (i >= pattern.size()) return std::nullopt;
  matched = found != negated;
  return i + 1;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // Backtracking to the last star is enough: a star never needs to give back
  // what a later star could take.
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star_p, star_t;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      bool matched = false;
      std::size_t length = 1;
      if (pattern[p] == '[') {
        if (const auto set = MatchSet(pattern.substr(p), text[t], matched)) {
          length = *set;
        } else {
          matched = text[t] == '[';
        }
      } else {
        matched = pattern[p] == '?' || SameLetter(pattern[p], text[t]);
      }
      if (matched) {
        p += length;
        ++t;
        continue;
      }
    }
    if (!star_p) return false;
    p = *star_p;
    t = ++*star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::size_t> SelectMembers(std::string_view member,
                                       std::span<const std::string> stored_names) {
  std::vector<std::size_t> selected;
  if (const auto number = EntryNumber(member)) {
    if (*number < stored_names.size()) selected.push_back(*number);
    return selected;
  }
  const bool glob = IsGlob(member);
  const auto folded = glob ? std::nullopt : FoldPart(member, Wildcards::kRefused);
  for (std::size_t i = 0; i < stored_names.size(); ++i) {
    const auto created = CreatedName(stored_names[i]);
    bool matches = false;
    if (glob) {
      matches = GlobMatches(member, created.value_or(stored_names[i]));
    } else if (created && folded) {
      matches = *created == *folded;
    } else if (!created) {
      matches = EqualLetterCaseAside(member, stored_names[i]);
    }
    if (matches) selected.push_back(i);
  }
  return selected;
}

}  // namespace qorun::qopack
