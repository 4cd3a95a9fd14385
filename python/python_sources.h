// Archives that are not host files, for qorun.open(): the bytes of a Python
// object that exports a buffer, or a seekable binary file object.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "qorun/archive.hpp"

namespace qorun::python {

// A ByteSource over the buffer that `data` exports (bytes, bytearray,
// memoryview, mmap), held for the source's life so that it cannot be resized.
// Raises BufferError or TypeError where `data` exports none.
std::unique_ptr<ByteSource> BufferSource(const pybind11::object& data);

// A ByteSource over a binary file object with seek() and readinto() or read().
// Reads take the GIL and a lock of their own, so the caller reads with the GIL
// released; a Python exception in the file object becomes an I/O error.
std::unique_ptr<ByteSource> FileObjectSource(const pybind11::object& file);

}  // namespace qorun::python
