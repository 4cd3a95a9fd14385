// The library's Error as the Python exception that a Python user expects.
#pragma once

#include <pybind11/pybind11.h>

#include "qorun/error.hpp"

namespace qorun::python {

// Makes qorun.Error, a subclass of OSError, in `module`.
void DefineErrorType(pybind11::module_& module);

// Raises the exception for `error`: FileNotFoundError, PermissionError,
// IsADirectoryError or MemoryError where one fits, else qorun.Error, with the
// library's message and the errno that the error code stands for.
[[noreturn]] void Raise(const Error& error);

// Unwraps `result`, raising its error.
template <typename T>
T ValueOrRaise(Expected<T>&& result) {
  if (!result) Raise(result.error());
  return std::move(result).value();
}

}  // namespace qorun::python
