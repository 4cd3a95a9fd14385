/*
 * Turns directory indices into the library's entry pointers and extracts them in one call without
 * the GIL. The indices must already have been checked against the directory.
 */
#include "python/archive_extraction.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "python/python_errors.h"

namespace qorun::python {

void ExtractEntries(const Archive& archive, std::span<const std::size_t> indices,
                    const std::string& directory) {
  std::vector<const qorun_entry*> entries;
  entries.reserve(indices.size());
  for (const std::size_t index : indices) {
    entries.push_back(qorun_archive_directory_entry(archive.handle(), index));
  }
  // Carries the error out of the block below, because raising a Python exception needs the GIL
  // back.
  std::optional<Error> failed;
  {
    const pybind11::gil_scoped_release released;
    qorun_error error;
    if (qorun_archive_extract_entries(archive.handle(), entries.data(), entries.size(),
                                      directory.c_str(), 0, &error) != QORUN_OK) {
      failed = c_api::ErrorOf(error);
    }
  }
  if (failed) Raise(*failed);
}

}  // namespace qorun::python
