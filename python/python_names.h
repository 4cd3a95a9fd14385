// Names and paths between Python's str and the host's bytes, the way os does
// it (os.fsencode, os.fsdecode), so that an entry's name is the name of the
// file qorun creates.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qorun::python {

// A name's bytes as str, undecodable bytes as surrogates.
pybind11::str NameToPython(const std::string& name);

// The bytes of a str (encoded as os.fsencode does) or of a bytes object.
// Raises TypeError for anything else.
std::string NameFromPython(const pybind11::object& name);

// The bytes of a path: str, bytes or os.PathLike.
std::string PathFromPython(const pybind11::object& path);

}  // namespace qorun::python
