/*
 * Turns a library Error into a pending Python exception and leaves by a C++ throw that pybind11
 * hands on to the interpreter. DefineErrorType has to run before Raise, since it fills the
 * error_type pointer that ExceptionFor falls back on.
 */
#include "python/python_errors.h"

#include <cerrno>

namespace qorun::python {
namespace py = pybind11;
namespace {

PyObject* error_type = nullptr;

struct Raised {
  PyObject* type;
  int number;  // 0: no errno
};

// With no default in the switch, a compiler can warn of an ErrorCode that has no case; a value
// outside the enum reaches the last return.
Raised ExceptionFor(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound:
      return {PyExc_FileNotFoundError, ENOENT};
    case ErrorCode::kAccessDenied:
      return {PyExc_PermissionError, EACCES};
    case ErrorCode::kIsADirectory:
      return {PyExc_IsADirectoryError, EISDIR};
    case ErrorCode::kOutOfMemory:
      return {PyExc_MemoryError, 0};
    case ErrorCode::kNotRegularFile:
      return {error_type, 0};
    case ErrorCode::kIoError:
      return {error_type, EIO};
    case ErrorCode::kNoSuchEntry:
    case ErrorCode::kInvalidArgument:
    case ErrorCode::kRefused:
      return {error_type, 0};
    case ErrorCode::kExists:
      return {PyExc_FileExistsError, EEXIST};
  }
  return {error_type, 0};
}

}  // namespace

void DefineErrorType(py::module_& module) {
  error_type = PyErr_NewExceptionWithDoc(
      "qorun.Error",
      "An archive could not be read or written.\n\n"
      "A subclass of OSError: errno is the host's error number where the host\n"
      "failed (EIO for a failed read), None where the archive or the DOS name\n"
      "rules refused; strerror is the library's message, which names the file.",
      PyExc_OSError, nullptr);
  if (error_type == nullptr) throw py::error_already_set();
  // add_object takes a reference of its own, so error_type keeps the one from its creation and
  // stays valid even if the module's attribute is deleted.
  module.add_object("Error", py::handle(error_type));
}

void Raise(const Error& error) {
  const Raised raised = ExceptionFor(error.code);
  if (raised.type == PyExc_MemoryError) {
    PyErr_SetString(raised.type, error.message.c_str());
  } else {
    // OSError(errno, strerror), or OSError(message) with errno None where the
    // host gave no number, which shows the message without "[Errno None]".
    py::object exception = raised.number != 0
                               ? py::handle(raised.type)(raised.number, error.message)
                               : py::handle(raised.type)(error.message);
    // Called with the message alone, OSError leaves strerror None, so it is set here; after the
    // two-argument call this changes nothing.
    exception.attr("strerror") = error.message;
    PyErr_SetObject(raised.type, exception.ptr());
  }
  throw py::error_already_set();
}

}  // namespace qorun::python
