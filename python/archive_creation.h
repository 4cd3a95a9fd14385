// qorun.create, through the library's qorun_archive_create.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qorun::python {

// Writes the archive `path` from `files`, in order: each item a host file's
// path (str, bytes or os.PathLike), stored under its file name's DOS form, or
// a (name, data) pair, `data` any object that exports a contiguous buffer.
// Raises qorun.Error (or FileNotFoundError and the like) for what qopack
// create refuses, in its words.
void CreateFromPython(const std::string& path, const pybind11::list& files);

}  // namespace qorun::python
