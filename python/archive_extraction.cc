#include "python/archive_extraction.h"

#include <pybind11/pybind11.h>

#include <optional>

#include "python/python_errors.h"

namespace qorun::python {

void ExtractEntries(const Archive& archive, std::span<const std::size_t> indices,
                    const std::string& directory) {
  std::optional<Error> failed;
  {
    const pybind11::gil_scoped_release released;
    for (const std::size_t index : indices) {
      qorun_error error;
      const qorun_entry* entry = qorun_archive_directory_entry(archive.handle(), index);
      if (qorun_archive_extract(archive.handle(), entry, directory.c_str(), 0, &error) !=
          QORUN_OK) {
        failed = c_api::ErrorOf(error);
        break;
      }
    }
  }
  if (failed) Raise(*failed);
}

}  // namespace qorun::python
