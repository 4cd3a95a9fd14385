// A C++ program that knows libqorun only by its installed CMake package. It
// reads every file of ARCHIVE through the C++ API and through PhysicsFS, and
// compares each with the file of that name that qorun extracted into
// DIRECTORY; it prints what differs and exits 1.
//   compare_cxx ARCHIVE DIRECTORY
#include <physfs.h>
#include <qorun/physfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <qorun/archive.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace {

int failures = 0;

// Only counts and prints, so the run goes on and one call of the program shows more than one
// difference. main turns the count into the exit status.
void Fail(std::string_view name, const std::string& what) {
  std::cerr << "compare_cxx: " << name << ": " << what << '\n';
  ++failures;
}

// A file that can't be opened gives an empty string, just as an empty file does. The comparison of
// name sets in main is what reports a missing name.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Lower(std::string_view view) {
  std::string name(view);
  // Changes ASCII letters only, whatever the locale: 'R' (82) becomes 'r' (114), and bytes above
  // 127 pass through as they are.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return name;
}

// Reads `entry` in pieces of a size that ends inside the data.
std::string ReadThroughLibrary(const qorun::Archive& archive, const qorun::Entry& entry) {
  std::string bytes;
  std::string buffer(1000, '\0');
  while (true) {
    // The bytes gathered so far serve as the next offset. An entry of 2500 bytes, read in full
    // pieces, is asked for at 0, 1000, 2000 and 2500, where a count of 0 ends the loop.
    auto read = archive.Read(entry, bytes.size(), std::as_writable_bytes(std::span(buffer)));
    if (!read) {
      Fail(entry.name, read.error().message);
      return bytes;
    }
    if (*read == 0) return bytes;
    // Takes just the bytes of this read, because after a short one the rest of the buffer still
    // holds the piece before it.
    bytes.append(buffer, 0, *read);
  }
}

std::string ReadThroughPhysfs(const std::string& name) {
  PHYSFS_File* file = PHYSFS_openRead(name.c_str());
  if (file == nullptr) {
    Fail(name, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    return {};
  }
  std::string bytes(static_cast<std::size_t>(PHYSFS_fileLength(file)), '\0');
  // PHYSFS_readBytes gives a signed count, -1 on failure, so it is compared with a signed size.
  if (PHYSFS_readBytes(file, bytes.data(), bytes.size()) != std::ssize(bytes)) {
    Fail(name, "short read through PhysicsFS");
  }
  PHYSFS_close(file);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: compare_cxx ARCHIVE DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path directory = argv[2];
  auto archive = qorun::Archive::Open(argv[1]);
  if (!archive) {
    Fail(argv[1], archive.error().message);
    return 1;
  }

  std::set<std::string> extracted, held;
  for (const auto& file : std::filesystem::directory_iterator(directory)) {
    extracted.insert(file.path().filename().string());
  }
  for (const qorun::Entry& entry : archive->entries()) held.emplace(entry.name);
  // Two empty sets would be equal, hence the separate test that the archive holds something.
  if (held.empty() || held != extracted) Fail(argv[1], "holds other files than qorun extracted");

  // The order matters: PhysicsFS must be initialised before an archiver can be registered, and the
  // archiver must be known before the mount.
  if (PHYSFS_init(argv[0]) == 0 || qorun_physfs_register() == 0 ||
      PHYSFS_mount(argv[1], "/", 1) == 0) {
    Fail(argv[1], PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
  }
  for (const qorun::Entry& entry : archive->entries()) {
    const std::string expected = Slurp(directory / entry.name);
    if (ReadThroughLibrary(*archive, entry) != expected) Fail(entry.name, "bytes differ");
    // Compares addresses, so the lookup must lead to this very entry and not to another with the
    // same bytes.
    const qorun::Entry* found = archive->Find(Lower(entry.name));
    if (found != &entry) Fail(entry.name, "not found by its lower-case name");
    if (ReadThroughPhysfs(Lower(entry.name)) != expected) {
      Fail(entry.name, "differs through PhysicsFS");
    }
  }
  PHYSFS_deinit();
  if (failures == 0) std::cout << "compare_cxx: " << argv[1] << ": every file agrees\n";
  return failures == 0 ? 0 : 1;
}
