#pragma once

#include <array>
#include <string_view>

namespace qorun::qoview {

// One file of the page, built into the binary.
struct PageFile {
  std::string_view name;  // "index.html", "viewer.js"
  std::string_view media_type;
  std::string_view body;
};

extern const std::array<PageFile, 3> kPageFiles;

}  // namespace qorun::qoview
