#include "python/archive_creation.h"

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "format/resource_writer.h"
#include "host/host_error.h"
#include "host/posix_input_file.h"
#include "host/replacement_file.h"
#include "python/python_errors.h"
#include "python/python_names.h"

namespace qorun::python {
namespace py = pybind11;
namespace {

// One file to store: a host file read when its turn comes, or bytes held
// from Python.
struct Input {
  std::string label;  // the path, or the name given with the bytes
  bool from_host = false;
  py::buffer_info data;  // for bytes
};

Error Refused(const std::string& subject, const std::string& reason) {
  return {ErrorCode::kInvalidArgument, subject.empty() ? reason : subject + ": " + reason};
}

// Writes the directory and the data; the inputs have passed every check.
std::optional<Error> Write(const std::string& archive, const std::vector<Input>& inputs,
                           const std::vector<PackedFile>& files) {
  auto replacement = host::ReplacementFile::Create(archive);
  if (!replacement) return host::FileError(archive, replacement.failure());
  host::PosixOutputFile& out = (*replacement)->file();
  const std::string directory = EncodeDirectory(files);
  if (auto written = out.AppendBytes(std::as_bytes(std::span(directory))); !written) {
    return host::FileError(archive, written.failure());
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    if (!input.from_host) {
      const std::span bytes(static_cast<const std::byte*>(input.data.view()->buf),
                            static_cast<std::size_t>(input.data.view()->len));
      if (auto written = out.AppendBytes(bytes); !written) {
        return host::FileError(archive, written.failure());
      }
      continue;
    }
    auto source = host::PosixInputFile::Open(input.label);
    if (!source) return host::FileError(input.label, source.failure());
    if ((*source)->Length() != files[i].size) return Refused(input.label, "changed while packing");
    if (auto copied = out.AppendFrom(**source, 0, files[i].size); !copied) {
      return host::FileError(archive, copied.failure());
    }
  }
  if (auto committed = (*replacement)->Commit(); !committed) {
    return host::FileError(archive, committed.failure());
  }
  return std::nullopt;
}

}  // namespace

void CreateFromPython(const std::string& path, const py::list& files) {
  // The archive as it is now, if there is one, so that no input is the archive.
  const auto archive_identity = host::IdentityOf(path);
  std::vector<Input> inputs;
  std::vector<PackedFile> packed;
  std::map<std::string, std::string> input_of;  // stored name -> label
  for (const py::handle item : files) {
    Input input;
    std::string name;
    if (py::isinstance<py::tuple>(item)) {
      const auto pair = item.cast<py::tuple>();
      if (pair.size() != 2) throw py::type_error("a file is a path or a (name, data) pair");
      input.label = NameFromPython(pair[0]);
      name = input.label;
      input.data = py::buffer(pair[1]).request();
      if (PyBuffer_IsContiguous(input.data.view(), 'C') == 0) {
        throw py::value_error("a file's data must be contiguous");
      }
    } else {
      input.label = PathFromPython(py::reinterpret_borrow<py::object>(item));
      input.from_host = true;
      name = std::filesystem::path(input.label).filename().string();
    }
    const auto stored = StoredName(name);
    if (!stored) {
      Raise(Refused(input.label, "not a name that qorun can write (DOS 8.3 names only)"));
    }
    if (const auto [it, added] = input_of.emplace(*stored, input.label); !added) {
      Raise(
          Refused("", it->second + " and " + input.label + " would both be stored as " + *stored));
    }
    std::int64_t size = input.from_host ? 0 : static_cast<std::int64_t>(input.data.view()->len);
    if (input.from_host) {
      auto source = host::PosixInputFile::Open(input.label);
      if (!source) Raise(host::FileError(input.label, source.failure()));
      if (archive_identity && (*source)->identity() == *archive_identity) {
        Raise(Refused(input.label, "is the archive itself"));
      }
      size = (*source)->Length();
    }
    packed.push_back({*stored, size});
    inputs.push_back(std::move(input));
  }
  if (auto problem = PackingProblem(packed)) Raise(Refused(path, *problem));

  std::optional<Error> failed;
  {
    const py::gil_scoped_release released;
    failed = Write(path, inputs, packed);
  }
  if (failed) Raise(*failed);
}

}  // namespace qorun::python
