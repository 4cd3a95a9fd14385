#include "format/name_rules.h"

#include <algorithm>
#include <array>

#include "format/ascii.h"

namespace qorun {
namespace {

constexpr std::size_t kMaxBaseLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;
// Bytes that no part of a name may hold: control bytes and "+,:;<=>[]|.
constexpr std::array<bool, 256> kRefusedBytes = [] {
  std::array<bool, 256> refused{};
  for (int c = 0; c < 0x20; ++c) refused[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("\"+,:;<=>[]|")) {
    refused[static_cast<unsigned char>(c)] = true;
  }
  return refused;
}();

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsRefusedByte(char c, Wildcards wildcards) {
  if (kRefusedBytes[static_cast<unsigned char>(c)]) return true;
  return wildcards == Wildcards::kRefused && (c == '*' || c == '?');
}

std::string Upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ToUpperAscii);
  return result;
}

}  // namespace

std::string DosPath::ToString() const {
  std::string text{drive, ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parts[i];
  }
  return text;
}

std::size_t DosPath::Length() const {
  std::size_t length = 3;  // "C:\"
  for (const std::string& part : parts) length += part.size();
  return parts.empty() ? length : length + parts.size() - 1;
}

std::optional<std::string> FoldPart(std::string_view part, Wildcards wildcards) {
  if (part.empty() || part.front() == '.') return std::nullopt;
  if (std::any_of(part.begin(), part.end(), [&](char c) { return IsRefusedByte(c, wildcards); })) {
    return std::nullopt;
  }

  std::string_view base = part;
  std::string_view extension;
  if (const std::size_t dot = part.find('.'); dot != std::string_view::npos) {
    base = part.substr(0, dot);
    extension = part.substr(dot + 1);
    if (base.size() > kMaxBaseLength) return std::nullopt;
    if (extension.find('.') != std::string_view::npos) return std::nullopt;
  } else if (part.size() > kMaxBaseLength) {
    // A long name without a dot is split as if the dot stood behind its
    // eighth character.
    base = part.substr(0, kMaxBaseLength);
    extension = part.substr(kMaxBaseLength);
  }
  extension = extension.substr(0, std::min(extension.size(), kMaxExtensionLength));

  std::string folded = Upper(base);
  if (!extension.empty()) {
    folded += '.';
    folded += Upper(extension);
  }
  return folded;
}

Result<DosPath> CheckName(std::string_view name, const DriveState& drive) {
  if (name.empty()) return Failure{Message::kBadFileNameOrNumber};

  DosPath path{drive.current_drive, {}};
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    if (ToUpperAscii(name[0]) != drive.current_drive) return Failure{Message::kDeviceUnavailable};
    name.remove_prefix(2);
  }
  if (name.empty() || !IsSeparator(name.front())) path.parts = drive.current_directory;
  // How many of the leading parts are the current directory's, which no rule checks.
  std::size_t from_drive = path.parts.size();

  while (true) {
    const auto end = std::find_if(name.begin(), name.end(), IsSeparator);
    const std::string_view part(name.begin(), end);

    if (part == "..") {
      if (path.parts.empty()) return Failure{Message::kBadFileName};
      path.parts.pop_back();
      from_drive = std::min(from_drive, path.parts.size());
    } else if (!part.empty() && part != ".") {
      // A doubled separator stands for one, as it does on the host.
      auto folded = FoldPart(part, Wildcards::kAllowed);
      if (!folded) return Failure{Message::kBadFileName};
      path.parts.push_back(std::move(*folded));
    }

    if (end == name.end()) break;
    name.remove_prefix(part.size() + 1);
  }

  // A wildcard may stand in a directory on the way, never in the part that the
  // path ends in, whatever separators, "." or ".." follow it in the name.
  if (path.parts.size() > from_drive &&
      path.parts.back().find_first_of("*?") != std::string::npos) {
    return Failure{Message::kBadFileName};
  }
  if (path.Length() > kMaxFullPathLength) return Failure{Message::kBadFileName};
  return path;
}

bool EqualLetterCaseAside(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ToUpperAscii(x) == ToUpperAscii(y); });
}

bool SamePathLetterCaseAside(const DosPath& a, const DosPath& b) {
  return ToUpperAscii(a.drive) == ToUpperAscii(b.drive) &&
         std::equal(
             a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end(),
             [](const std::string& x, const std::string& y) { return EqualLetterCaseAside(x, y); });
}

}  // namespace qorun
