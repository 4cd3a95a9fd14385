/*
 * Converts a Python list into the C array that the library's create call takes. The array borrows
 * its names, paths and data, so the strings and buffer views are collected alongside it and live
 * until the call returns.
 */
#include "python/archive_creation.h"

#include <vector>

#include "python/python_errors.h"
#include "python/python_names.h"
#include "qorun/archive.hpp"
#include "qorun/writer.h"

namespace qorun::python {
namespace py = pybind11;

void CreateFromPython(const std::string& path, const py::list& files) {
  // What the qorun_file entries point into, held until the archive is written.
  std::vector<std::string> strings;
  std::vector<py::buffer_info> buffers;
  // Reserving is required, not just faster: a short string keeps its characters inside the object,
  // so a growing vector would move them and leave earlier c_str pointers dangling. Each item adds
  // at most one string.
  strings.reserve(files.size());
  buffers.reserve(files.size());
  std::vector<qorun_file> entries;
  for (const py::handle item : files) {
    qorun_file file{};
    if (py::isinstance<py::tuple>(item)) {
      const auto pair = item.cast<py::tuple>();
      if (pair.size() != 2) throw py::type_error("a file is a path or a (name, data) pair");
      file.name = strings.emplace_back(NameFromPython(pair[0])).c_str();
      const py::buffer_info& data = buffers.emplace_back(py::buffer(pair[1]).request());
      if (PyBuffer_IsContiguous(data.view(), 'C') == 0) {
        throw py::value_error("a file's data must be contiguous");
      }
      file.data = data.view()->buf;
      file.size = static_cast<std::size_t>(data.view()->len);
    } else {
      file.path =
          strings.emplace_back(PathFromPython(py::reinterpret_borrow<py::object>(item))).c_str();
    }
    entries.push_back(file);
  }
  qorun_error error;
  qorun_status status = QORUN_OK;
  {
    // Everything the call reads is held in C++ or by a buffer view, so other Python threads may
    // run meanwhile.
    const py::gil_scoped_release released;
    status = qorun_archive_create(path.c_str(), entries.data(), entries.size(), &error);
  }
  if (status != QORUN_OK) Raise(c_api::ErrorOf(error));
}

}  // namespace qorun::python
