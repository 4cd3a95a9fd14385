// qorun.create: an archive written by the one writer, refusing what
// qopack create refuses, in its words.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qorun::python {

// Writes the archive `path` from `files`, in order: each item a host file's
// path (str, bytes or os.PathLike), stored under its file name's DOS form, or
// a (name, data) pair, `data` any object that exports a buffer. The archive
// is replaced only once the new one is complete. Raises qorun.Error (or
// FileNotFoundError and the like) for what qopack create refuses.
void CreateFromPython(const std::string& path, const pybind11::list& files);

}  // namespace qorun::python
