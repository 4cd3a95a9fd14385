// qorun._qorun: libqorun's Archive for Python. The qorun package wraps it in
// the zipfile-like API (qorun/__init__.py); this holds what needs C++: the
// archive, reads with the GIL released, extraction and creation.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>

#include "python/archive_creation.h"
#include "python/archive_extraction.h"
#include "python/python_errors.h"
#include "python/python_names.h"
#include "python/python_sources.h"
#include "qorun/archive.hpp"

namespace qorun::python {
namespace py = pybind11;
namespace {

// An entry as Python sees it: the library's Entry with its own copies of the
// names, which outlive the archive.
struct PyEntry {
  // Copies both names into strings of its own.
  explicit PyEntry(const Entry& from)
      : index(from.index),
        name(from.name),
        stored_name(from.stored_name),
        offset(from.offset),
        size(from.size),
        length(from.length),
        stored_length(from.stored_length) {}

  std::size_t index;
  std::string name;
  std::string stored_name;
  std::int32_t offset;
  std::int32_t size;
  std::uint64_t length;
  std::uint64_t stored_length;
};

// Owns its message for the same reason that PyEntry owns its names.
struct PyStop {
  std::size_t index;
  std::string message;
};

// An open archive. Reads hold the archive for their length, so close() from
// another thread never pulls it from under one; readers made by open() hold
// it until they are closed themselves.
class ArchiveHandle {
 public:
  // The archive is const behind the shared pointer, so handles can share it without one changing
  // it for another.
  explicit ArchiveHandle(Archive archive)
      : archive_(std::make_shared<const Archive>(std::move(archive))) {}
  // Makes a second handle on the same archive, for share(): closing one handle leaves the other
  // open.
  explicit ArchiveHandle(std::shared_ptr<const Archive> archive) : archive_(std::move(archive)) {}

  // Returns a counted reference, not a plain one. A caller that releases the GIL must keep it in a
  // local variable, since close() may run in the meantime.
  std::shared_ptr<const Archive> Get() const {
    if (!archive_) throw py::value_error("I/O operation on a closed archive");
    return archive_;
  }

  // Drops this handle's reference; the archive itself goes with the last one. Closing again does
  // nothing.
  void Close() { archive_.reset(); }
  bool closed() const { return archive_ == nullptr; }

 private:
  std::shared_ptr<const Archive> archive_;
};

// Builds a new list of copies at each call, so a script that changes the list does not affect the
// archive.
py::list Entries(std::span<const Entry> entries) {
  py::list list;
  for (const Entry& entry : entries) list.append(PyEntry(entry));
  return list;
}

// The reference points into the archive, so the caller must hold the archive for as long as it
// uses the entry. With 3 entries, index 2 is the last accepted.
const Entry& DirectoryEntry(const Archive& archive, std::size_t index) {
  const auto directory = archive.directory();
  if (index >= directory.size()) throw py::index_error("no directory entry of that index");
  return directory[index];
}

// Reads straight into a new bytes object, which saves a second copy. Filling it is allowed because
// no Python code has seen it yet.
py::bytes ReadWhole(const ArchiveHandle& handle, std::size_t index) {
  const auto archive = handle.Get();
  const Entry& entry = DirectoryEntry(*archive, index);
  py::object bytes = py::reinterpret_steal<py::object>(
      PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(entry.length)));
  // Python has already set the exception, such as MemoryError for an entry too large to hold.
  if (!bytes) throw py::error_already_set();
  const std::span out(reinterpret_cast<std::byte*>(PyBytes_AS_STRING(bytes.ptr())),
                      static_cast<std::size_t>(entry.length));
  // Declared outside the block so that the result is examined, and an error raised, with the GIL
  // held again.
  Expected<std::size_t> read = std::size_t{0};
  {
    const py::gil_scoped_release released;
    read = archive->Read(entry, 0, out);
  }
  // Fewer bytes than its length only where the source shrank under it.
  if (ValueOrRaise(std::move(read)) != out.size()) {
    Raise({ErrorCode::kIoError, std::string(entry.name) + ": the archive ended early"});
  }
  // Hands the one reference over without touching its count.
  return py::reinterpret_steal<py::bytes>(bytes.release());
}

// Fills the caller's buffer from the given offset in the entry and returns how many bytes were
// read, which may be fewer than the buffer holds.
std::size_t ReadInto(const ArchiveHandle& handle, std::size_t index, std::uint64_t offset,
                     const py::buffer& buffer) {
  const auto archive = handle.Get();
  const Entry& entry = DirectoryEntry(*archive, index);
  Py_buffer view;
  // Asks for writable, contiguous memory, so a read-only object such as bytes is refused with
  // Python's own error, and one span can cover the whole buffer.
  if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
    throw py::error_already_set();
  }
  // Held while the GIL is released, so the buffer cannot be resized.
  const std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> held(&view, PyBuffer_Release);
  // len counts bytes whatever the item type: an array of ten 4-byte integers gives 40.
  const std::span out(static_cast<std::byte*>(view.buf), static_cast<std::size_t>(view.len));
  Expected<std::size_t> read = std::size_t{0};
  {
    const py::gil_scoped_release released;
    read = archive->Read(entry, offset, out);
  }
  return ValueOrRaise(std::move(read));
}

// Opens with the GIL released, since a file object source takes it to read.
template <typename Open>
ArchiveHandle Opened(Open open) {
  // The inner function ends, and the GIL is taken back, before ValueOrRaise can raise.
  Expected<Archive> archive = [&] {
    const py::gil_scoped_release released;
    return open();
  }();
  return ArchiveHandle(ValueOrRaise(std::move(archive)));
}

}  // namespace

PYBIND11_MODULE(_qorun, m) {
  m.doc() = "libqorun for Python; use the qorun package, which wraps it.";
  m.attr("__version__") = qorun_version();
  DefineErrorType(m);

  py::class_<PyEntry>(m, "Entry", "One directory entry of an archive.")
      .def_readonly("index", &PyEntry::index, "Its position in the directory, from 0.")
      .def_property_readonly(
          "name", [](const PyEntry& e) { return NameToPython(e.name); },
          "The name of the file qorun creates for it, upper case DOS 8.3, as the\n"
          "host's file names are decoded (os.fsdecode); '' where the DOS name\n"
          "rules refuse the stored name.")
      .def_property_readonly(
          "stored_name", [](const PyEntry& e) { return py::bytes(e.stored_name); },
          "The name field's bytes up to the first NUL, exactly as stored.")
      .def_readonly("offset", &PyEntry::offset, "The data offset as stored (may be negative).")
      .def_readonly("size", &PyEntry::size, "The data size as stored (may be negative).")
      .def_readonly("length", &PyEntry::length,
                    "The number of bytes qorun writes for it, and read() gives.")
      .def_readonly("stored_length", &PyEntry::stored_length,
                    "How many of those bytes come from the archive; the rest read as zeros.")
      .def("__repr__", [](const PyEntry& e) {
        // Goes through Python's repr, so quotes and control characters in a name come out escaped.
        return "<qorun.Entry " + py::repr(NameToPython(e.name)).cast<std::string>() +
               " index=" + std::to_string(e.index) + " length=" + std::to_string(e.length) + ">";
      });

  py::class_<PyStop>(m, "Stop", "Where qorun stops extracting, and why.")
      .def_readonly("index", &PyStop::index, "The directory index of the entry qorun stops at.")
      .def_readonly("message", &PyStop::message,
                    "The message of qorun's failure report, such as 'Bad file name'.")
      .def("__repr__", [](const PyStop& s) {
        return "<qorun.Stop index=" + std::to_string(s.index) +
               " message=" + py::repr(py::str(s.message)).cast<std::string>() + ">";
      });

  // Shown as the package's own, where they are used.
  for (const char* name : {"Entry", "Stop"}) m.attr(name).attr("__module__") = "qorun";

  // Apart from closed and close, the members go through Get and so raise ValueError once the
  // handle is closed. Properties that return entries keep the temporary reference until the
  // copying is done.
  py::class_<ArchiveHandle>(m, "_Archive")
      .def_property_readonly("entries",
                             [](const ArchiveHandle& h) { return Entries(h.Get()->entries()); })
      .def_property_readonly("directory",
                             [](const ArchiveHandle& h) { return Entries(h.Get()->directory()); })
      .def_property_readonly("stop",
                             [](const ArchiveHandle& h) -> py::object {
                               // Points into the archive, which the handle itself still holds
                               // after Get's temporary is gone. The message is copied below before
                               // Python gets the result.
                               const Stop* stop = h.Get()->stop();
                               if (stop == nullptr) return py::none();
                               return py::cast(PyStop{stop->index, std::string(stop->message)});
                             })
      .def_property_readonly("file_size",
                             [](const ArchiveHandle& h) { return h.Get()->file_size(); })
      .def_property_readonly("closed", &ArchiveHandle::closed)
      .def("find",
           [](const ArchiveHandle& h, const py::object& name) -> py::object {
             // Null for a name that is not found, which becomes None and not an exception.
             const Entry* entry = h.Get()->Find(NameFromPython(name));
             if (entry == nullptr) return py::none();
             return py::cast(PyEntry(*entry));
           })
      .def("read", &ReadWhole)
      .def("readinto", &ReadInto)
      .def("extract",
           [](const ArchiveHandle& h, const std::vector<std::size_t>& indices,
              const py::object& directory) {
             // Held in a local variable for the whole extraction, because ExtractEntries releases
             // the GIL.
             const auto archive = h.Get();
             // Checks the whole list before anything is written, so a bad index leaves no files
             // behind.
             for (const std::size_t index : indices) DirectoryEntry(*archive, index);  // checks it
             ExtractEntries(*archive, indices, PathFromPython(directory));
           })
      .def("share", [](const ArchiveHandle& h) { return ArchiveHandle(h.Get()); })
      .def("close", &ArchiveHandle::Close);

  m.def("open_path", [](const py::object& path) {
    // Converted here, since the function passed to Opened runs without the GIL and must not touch
    // Python objects.
    const std::string host_path = PathFromPython(path);
    return Opened([&] { return Archive::Open(host_path); });
  });
  m.def("open_buffer", [](const py::object& data) {
    // The source is made while the GIL is held, then moved into the archive, which is opened
    // without it.
    auto source = BufferSource(data);
    return Opened([&] { return Archive::FromSource(std::move(source)); });
  });
  m.def("open_file_object", [](const py::object& file) {
    auto source = FileObjectSource(file);
    return Opened([&] { return Archive::FromSource(std::move(source)); });
  });
  m.def("create", [](const py::object& path, const py::list& files) {
    CreateFromPython(PathFromPython(path), files);
  });
}

}  // namespace qorun::python
