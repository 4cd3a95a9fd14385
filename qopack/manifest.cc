/*
 * Converts a manifest between its structure in memory and JSON text. Writing builds the outer
 * layout by hand and lets the JSON library print the values inside it. Reading parses the whole
 * text, then walks it with a Reader, whose checks return false on failure and record the first
 * problem. The length has to be read before the uncovered runs, because it bounds them. A recorded
 * problem turns the whole result into an error, so a caller gets no half-filled manifest.
 */
#include "qopack/manifest.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

#include "format/name_text.h"
#include "qopack/messages.h"

namespace qorun::qopack {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Written by ManifestText and the one version that ParseManifest accepts, so changing it makes
// manifests already written unreadable unless the check there changes too.
constexpr int kFormatVersion = 1;

// Takes the whole fixed-width field, padding included. The bytes need not be UTF-8, and dump()
// throws on a string that is not, hence the conversion.
std::string NameFieldText(const RawEntry& fields) {
  return LosslessName(
      {reinterpret_cast<const char*>(fields.name_field.data()), fields.name_field.size()});
}

// Reads a manifest, keeping the first problem it meets with the place where.
class Reader {
 public:
  // ParseManifest judges success by this field and ignores what Entry and Uncovered return, so a
  // check that fails without setting it would go unnoticed.
  std::optional<std::string> problem;

  // Returns false in every case, so that a check can end with `return Fail(...)` or use it as the
  // last operand of a condition.
  bool Fail(const std::string& where, const std::string& what) {
    if (!problem) problem = where + ": " + what;
    return false;
  }

  // Rejects unknown keys only; whether a required key is present is for the caller to check.
  // Calling it first also ensures that the lookups that follow work on an object.
  bool Keys(const json& object, const std::string& where,
            std::initializer_list<std::string_view> allowed) {
    if (!object.is_object()) return Fail(where, "not an object");
    for (const auto& item : object.items()) {
      if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
        return Fail(where, "unknown key \"" + item.key() + "\"");
      }
    }
    return true;
  }

  // The integer at `key`, from `low` to `high`; `fallback` when it is absent
  // and a fallback is given.
  template <typename T>
  bool Integer(const json& object, const std::string& where, const char* key, T& out,
               std::optional<T> fallback = std::nullopt,
               std::int64_t low = std::numeric_limits<T>::min(),
               std::int64_t high = std::numeric_limits<T>::max()) {
    const auto found = object.find(key);
    if (found == object.end()) {
      if (!fallback) return Fail(where, std::string("\"") + key + "\" is missing");
      out = *fallback;
      return true;
    }
    // A null counts as present and fails here, as does 1.0, which the parser keeps as a
    // floating-point number.
    if (!found->is_number_integer())
      return Fail(where, std::string("\"") + key + "\" is not an integer");
    // Unsigned is how the parser keeps every integer that is not negative.
    const bool fits =
        found->is_number_unsigned()
            ? high >= 0 && found->get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                  (low <= 0 || found->get<std::uint64_t>() >= static_cast<std::uint64_t>(low))
            : found->get<std::int64_t>() >= low && found->get<std::int64_t>() <= high;
    // With the 16-bit count, 40000 is held as unsigned and exceeds 32767, so it is refused; -5
    // takes the signed branch and passes.
    if (!fits) {
      return Fail(where, std::string("\"") + key + "\" is not from " + std::to_string(low) +
                             " to " + std::to_string(high));
    }
    // The range check has already kept the value within int64_t, even when it is stored as
    // unsigned, so neither conversion changes it.
    out = static_cast<T>(found->get<std::int64_t>());
    return true;
  }

  // An absent key and a null both succeed and leave `out` untouched; the caller decides whether a
  // file is required.
  bool FileName(const json& object, const std::string& where, const char* key,
                std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string() || !IsPlainFileName(found->get<std::string>())) {
      return Fail(where, std::string("\"") + key + "\" is not the name of a file in the directory");
    }
    out = found->get<std::string>();
    return true;
  }

  // Fills `entry` as it goes, so after a failure it may be partly set; ParseManifest then drops
  // the whole manifest.
  bool Entry(const json& object, const std::string& where, ManifestEntry& entry) {
    if (!Keys(object, where, {"name_field", "offset", "size", "reserved", "file", "sha256"})) {
      return false;
    }
    const auto name = object.find("name_field");
    if (name == object.end() || !name->is_string())
      return Fail(where, "\"name_field\" is not a string");
    // The size limit applies to the decoded bytes, not to the UTF-8 text, in which a character
    // from U+0080 up takes two bytes.
    const auto bytes = BytesOfLosslessName(name->get<std::string>());
    if (!bytes || bytes->size() > layout::kNameFieldSize) {
      return Fail(where, "\"name_field\" is not up to 12 characters from U+0000 to U+00FF");
    }
    // A shorter name leaves the remaining bytes of the field as they were. The size check above
    // keeps the copy inside the field.
    std::copy(bytes->begin(), bytes->end(),
              reinterpret_cast<char*>(entry.fields.name_field.data()));
    // Only the type limits these two, so negative values are accepted and survive a round trip.
    if (!Integer<std::int32_t>(object, where, "offset", entry.fields.offset, 0) ||
        !Integer<std::int32_t>(object, where, "size", entry.fields.size, 0)) {
      return false;
    }
    if (const auto reserved = object.find("reserved"); reserved != object.end()) {
      // The array must match the field's length exactly, since the loop below indexes it by that
      // length. A negative number is not held as unsigned and fails the test.
      if (!reserved->is_array() || reserved->size() != entry.fields.reserved.size() ||
          !std::all_of(reserved->begin(), reserved->end(), [](const json& byte) {
            return byte.is_number_unsigned() && byte.get<std::uint64_t>() <= 0xFF;
          })) {
        return Fail(where, "\"reserved\" is not two bytes from 0 to 255");
      }
      for (std::size_t i = 0; i < entry.fields.reserved.size(); ++i) {
        entry.fields.reserved[i] = std::byte((*reserved)[i].get<unsigned>());
      }
    }
    if (!FileName(object, where, "file", entry.file)) return false;
    // A null means the same as no digest. Upper-case digits are refused, so a digest has a single
    // spelling.
    if (const auto sha256 = object.find("sha256"); sha256 != object.end() && !sha256->is_null()) {
      const bool hex =
          sha256->is_string() && sha256->get<std::string>().size() == 64 &&
          sha256->get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
      if (!hex) return Fail(where, "\"sha256\" is not 64 lower-case hex digits");
      entry.sha256 = sha256->get<std::string>();
    }
    return true;
  }

  // Needs manifest.length to be set already, as it limits the size of each run.
  bool Uncovered(const json& object, Manifest& manifest) {
    if (!Keys(object, "uncovered", {"file", "runs"})) return false;
    if (!FileName(object, "uncovered", "file", manifest.uncovered_file)) return false;
    const auto runs = object.find("runs");
    if (runs == object.end() || !runs->is_array())
      return Fail("uncovered", "\"runs\" is not a list");
    // End of the previous run and the lowest offset allowed for the next, which keeps the runs in
    // ascending order without overlap; they may touch.
    std::int64_t end = 0;
    for (std::size_t i = 0; i < runs->size(); ++i) {
      const std::string where = "uncovered run " + std::to_string(i);
      // With length 100, a run at 10 of size 20 sets `end` to 30; the next must start at 30 or
      // later, and from 30 may cover at most 70 bytes. An offset at or past the length leaves no
      // valid size, so the sum below cannot overflow.
      ManifestRun run;
      if (!Keys((*runs)[i], where, {"offset", "size"}) ||
          !Integer<std::int64_t>((*runs)[i], where, "offset", run.offset, std::nullopt, end) ||
          !Integer<std::int64_t>((*runs)[i], where, "size", run.size, std::nullopt, 1,
                                 manifest.length - run.offset)) {
        return false;
      }
      end = run.offset + run.size;
      manifest.uncovered.push_back(run);
    }
    // The file is required only when there are runs to fill from it.
    if (!manifest.uncovered.empty() && !manifest.uncovered_file) {
      return Fail("uncovered", "\"file\" is missing");
    }
    return true;
  }
};

}  // namespace

// The explicit length 2 keeps the NUL in the set of refused characters; without it the view would
// end before the NUL.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string ManifestText(const Manifest& manifest) {
  // One line for each entry and each run, so that the manifest reads and
  // changes well by hand and in a diff.
  const ordered_json header = {{"count", manifest.header.count},
                               {"reserved", std::to_integer<unsigned>(manifest.header.reserved)}};
  std::string text = "{\"qopack_manifest\": " + std::to_string(kFormatVersion) +
                     ",\n \"length\": " + std::to_string(manifest.length) +
                     ",\n \"header\": " + header.dump() + ",\n \"entries\": [";
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    // The outer braces become an object because each element is a pair that starts with a string.
    // The inner pair of numbers under "reserved" stays an array.
    ordered_json object = {
        {"name_field", NameFieldText(entry.fields)},
        {"offset", entry.fields.offset},
        {"size", entry.fields.size},
        {"reserved",
         {std::to_integer<unsigned>(entry.fields.reserved[0]),
          std::to_integer<unsigned>(entry.fields.reserved[1])}},
        {"file", entry.file ? ordered_json(*entry.file) : ordered_json(nullptr)},
    };
    if (entry.sha256) object["sha256"] = *entry.sha256;
    text += (i == 0 ? "\n  " : ",\n  ") + object.dump();
  }
  // An empty list closes on the same line as its opening bracket.
  text += manifest.entries.empty() ? "],\n" : "\n ],\n";
  const ordered_json file =
      manifest.uncovered_file ? ordered_json(*manifest.uncovered_file) : ordered_json(nullptr);
  text += " \"uncovered\": {\"file\": " + file.dump() + ", \"runs\": [";
  for (std::size_t i = 0; i < manifest.uncovered.size(); ++i) {
    const ordered_json run = {{"offset", manifest.uncovered[i].offset},
                              {"size", manifest.uncovered[i].size}};
    text += (i == 0 ? "\n  " : ",\n  ") + run.dump();
  }
  text += manifest.uncovered.empty() ? "]}\n}\n" : "\n ]}\n}\n";
  // Name bytes 0x80 to 0x9F have become C1 control characters, which dump() leaves unescaped, so
  // the finished text is passed through once more.
  return EscapeC1Controls(std::move(text));
}

Expected<Manifest> ParseManifest(std::string_view text, std::string_view subject) {
  // With exceptions off, malformed or empty text gives a discarded value instead of throwing.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Refused(subject, "not valid JSON");
  Reader reader;
  Manifest manifest;
  int version = 0;
  // The chain stops at the first failure, so the version is settled before the length and
  // everything below are read.
  if (reader.Keys(document, "manifest",
                  {"qopack_manifest", "length", "header", "entries", "uncovered"}) &&
      reader.Integer<int>(document, "manifest", "qopack_manifest", version) &&
      (version == kFormatVersion ||
       reader.Fail("manifest", "version " + std::to_string(version) + " is not known")) &&
      reader.Integer<std::int64_t>(document, "manifest", "length", manifest.length, std::nullopt,
                                   0)) {
    const auto header = document.find("header");
    // Stands in for a missing header, so that both of its fields take their fallback of 0. It must
    // outlive the reference bound to it on the next line.
    const json empty = json::object();
    const json& header_object = header == document.end() ? empty : *header;
    std::uint8_t reserved = 0;
    if (reader.Keys(header_object, "header", {"count", "reserved"}) &&
        reader.Integer<std::int16_t>(header_object, "header", "count", manifest.header.count, 0) &&
        reader.Integer<std::uint8_t>(header_object, "header", "reserved", reserved, 0)) {
      manifest.header.reserved = std::byte(reserved);
    }
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array()) {
      reader.Fail("manifest", "\"entries\" is not a list");
    } else {
      // Stops at the first problem, including one left by the header, as later ones would be
      // discarded anyway.
      for (std::size_t i = 0; i < entries->size() && !reader.problem; ++i) {
        reader.Entry((*entries)[i], "entry " + std::to_string(i), manifest.entries.emplace_back());
      }
    }
    if (const auto uncovered = document.find("uncovered");
        uncovered != document.end() && !reader.problem) {
      reader.Uncovered(*uncovered, manifest);
    }
  }
  if (reader.problem) return Refused(subject, *reader.problem);
  return manifest;
}

}  // namespace qorun::qopack
