/*
 * Serves reads at any offset from Python objects through the ByteSource interface. A buffer is
 * pinned once and then copied from without calling Python; a file object is moved and read through
 * its own methods, one reader at a time. The constructors touch Python objects without taking the
 * GIL, so the caller of either factory must hold it, while the destructors acquire it themselves.
 */
#include "python/python_sources.h"

#include <cstring>
#include <mutex>
#include <string>

namespace qorun::python {
namespace py = pybind11;
namespace {

class BufferBytes final : public ByteSource {
 public:
  explicit BufferBytes(const py::object& data) {
    if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~BufferBytes() override {
    // The last reference may go from a thread that does not hold the GIL.
    py::gil_scoped_acquire gil;
    PyBuffer_Release(&view_);
  }
  BufferBytes(const BufferBytes&) = delete;
  BufferBytes& operator=(const BufferBytes&) = delete;

  std::uint64_t size() const override { return static_cast<std::uint64_t>(view_.len); }

  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
    // This test also keeps size() - offset below from wrapping. With 10 bytes, offset 7 and room
    // for 8, n is min(8, 3) = 3; offset 10 gives 0.
    if (offset >= size()) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size() - offset));
    std::memcpy(out.data(), static_cast<const std::byte*>(view_.buf) + offset, n);
    return n;
  }

 private:
  Py_buffer view_{};
};

class FileObjectBytes final : public ByteSource {
 public:
  explicit FileObjectBytes(const py::object& file) : file_(file) {
    // Whence 2 seeks to the end, and seek returns the new position, which is the size. It is taken
    // once, so later growth of the file does not change size().
    size_ = file_.attr("seek")(0, 2).cast<std::uint64_t>();
    has_readinto_ = py::hasattr(file_, "readinto");
  }
  ~FileObjectBytes() override {
    py::gil_scoped_acquire gil;
    // Dropped here while the GIL is held; the member's own destructor runs after gil is gone.
    file_ = py::object();
  }
  FileObjectBytes(const FileObjectBytes&) = delete;
  FileObjectBytes& operator=(const FileObjectBytes&) = delete;

  std::uint64_t size() const override { return size_; }

  Expected<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
    // The lock before the GIL: a file object may drop the GIL while it reads,
    // and another reader must not move the position meanwhile.
    const std::lock_guard lock(mutex_);
    const py::gil_scoped_acquire gil;
    try {
      file_.attr("seek")(offset);
      std::size_t done = 0;
      while (done < out.size()) {
        // A read may return fewer bytes than asked, so the loop goes on from done until out is
        // full or a read gives 0, the end of the file.
        const std::size_t n = has_readinto_ ? ReadInto(out.subspan(done)) : Read(out.subspan(done));
        if (n == 0) break;
        done += n;
      }
      return done;
    } catch (py::error_already_set& error) {
      // The exception's type and text; what() would add the traceback.
      const std::string type = py::str(error.type().attr("__name__"));
      const std::string text = py::str(error.value());
      return Error{ErrorCode::kIoError, "file object: " + type + ": " + text};
    }
  }

 private:
  std::size_t ReadInto(std::span<std::byte> out) const {
    auto view = py::memoryview::from_memory(out.data(), static_cast<py::ssize_t>(out.size()));
    const py::object n = file_.attr("readinto")(view);
    // Once released, a view that the file object kept can no longer write into out, which belongs
    // to the caller.
    view.attr("release")();
    if (n.is_none()) throw py::value_error("readinto gave None: the file is non-blocking");
    return Checked(n.cast<std::size_t>(), out.size());
  }

  std::size_t Read(std::span<std::byte> out) const {
    const py::bytes data = file_.attr("read")(out.size());
    const std::string_view bytes = data;
    Checked(bytes.size(), out.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return bytes.size();
  }

  // Keeps Read's memcpy from overrunning out, and ReadAt's done from passing out.size().
  static std::size_t Checked(std::size_t n, std::size_t asked) {
    if (n > asked) throw py::value_error("the file object read more bytes than asked");
    return n;
  }

  py::object file_;
  std::uint64_t size_ = 0;
  bool has_readinto_ = false;
  mutable std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ByteSource> BufferSource(const py::object& data) {
  return std::make_unique<BufferBytes>(data);
}

std::unique_ptr<ByteSource> FileObjectSource(const py::object& file) {
  return std::make_unique<FileObjectBytes>(file);
}

}  // namespace qorun::python
