/*
 * Converts names by Python's filesystem encoding in both directions; PathFromPython first resolves
 * path objects and then reuses NameFromPython for the bytes.
 */
#include "python/python_names.h"

namespace qorun::python {
namespace py = pybind11;

py::str NameToPython(const std::string& name) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<py::ssize_t>(name.size())));
}

std::string NameFromPython(const py::object& name) {
  // Bytes pass through unencoded, so a name that is not valid in the filesystem encoding is kept
  // as it is.
  if (py::isinstance<py::bytes>(name)) return name.cast<std::string>();
  if (!py::isinstance<py::str>(name)) throw py::type_error("a name is str or bytes");
  const auto encoded = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(name.ptr()));
  if (!encoded) throw py::error_already_set();
  return encoded.cast<std::string>();
}

std::string PathFromPython(const py::object& path) {
  // PyOS_FSPath returns a str or bytes, or sets TypeError, so NameFromPython gets a type that it
  // accepts.
  const auto fspath = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!fspath) throw py::error_already_set();
  std::string bytes = NameFromPython(fspath);
  // As os refuses it: the host would see a shorter path.
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

}  // namespace qorun::python
