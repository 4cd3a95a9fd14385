#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qorun::qoview {

using Json = nlohmann::ordered_json;

// What `qopack check` tells of the archive open read-only at `descriptor`
// (read through a duplicate, so that it is the very file served), from the
// format's check: {"verdict": "ok" | "stops" | "truncated" | "empty" |
// "error", "stop": {"index", "message"} or null, "directory_cut_from",
// "zero_filled", "overlaps" ("with": an index or "directory"),
// "replacements", "uncovered", and "error" with the reason when the check
// could not read the file.
Json CheckOf(int descriptor, std::string_view label);

}  // namespace qorun::qoview
