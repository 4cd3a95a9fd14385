#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/failure.h"

namespace qorun {

// A full path in DOS form: a drive and the parts from its root.
struct DosPath {
  char drive = 'C';
  std::vector<std::string> parts;

  // "C:\" followed by the parts joined by "\".
  std::string ToString() const;
  // The length of ToString().
  std::size_t Length() const;
  friend bool operator==(const DosPath&, const DosPath&) = default;
};

// What relative names are resolved against: the one existing drive and the
// parts of its current directory.
struct DriveState {
  char current_drive = 'C';
  std::vector<std::string> current_directory;
};

enum class Wildcards { kAllowed, kRefused };

// The longest full path, in DOS form, that the name rules accept.
inline constexpr std::size_t kMaxFullPathLength = 129;

// Folds one part of a path (no separators, not "." or "..") to its DOS form:
// upper case, at most 8 characters in front of the dot and 3 behind it.
// Gives nothing when the part breaks the rules.
std::optional<std::string> FoldPart(std::string_view part, Wildcards wildcards);

// Checks `name` by the name rules and gives the full path that it names.
// A refusal carries no place: the caller's operation supplies it.
Result<DosPath> CheckName(std::string_view name, const DriveState& drive);

// Compares two texts with the letters a-z and A-Z taken as equal.
bool EqualLetterCaseAside(std::string_view a, std::string_view b);

// Whether two full paths are the same, letter case aside.
bool SamePathLetterCaseAside(const DosPath& a, const DosPath& b);

}  // namespace qorun
