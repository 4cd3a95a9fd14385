#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/resource_writer.h"

namespace qorun::testing {

// Resource files made from a seed, with everything the format lets an archive
// hold: gaps and a tail that no entry covers, data runs that overlap each
// other or the directory or are shared, runs past the end of the file,
// negative and zero offsets and sizes, name fields with bytes behind the NUL
// or without a NUL, junk in the bytes that are never read, counts that are
// negative or larger than the file holds, and files cut anywhere.
class ArchiveGenerator {
 public:
  explicit ArchiveGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Next() {
    const int count =
        Pick(6) == 0 ? -1 - static_cast<int>(Pick(32768)) : static_cast<int>(Pick(24));
    const int listed = std::max(count, 0);
    const std::int64_t directory_end = 3 + 22 * std::int64_t{listed};
    const std::int64_t data_size = Pick(4) == 0 ? Pick(20) : Pick(3000);
    std::string image = Bytes(static_cast<std::size_t>(directory_end + data_size));

    RawHeader header{static_cast<std::int16_t>(count), std::byte(Pick(3) == 0 ? Pick(256) : 0)};
    std::string directory = EncodeRawHeader(header);
    std::int64_t next = directory_end;  // where a fresh run would start
    RawEntry previous{};
    for (int n = 0; n < listed; ++n) {
      RawEntry entry = RandomFields(image.size(), directory_end, next, previous);
      directory += EncodeRawEntry(entry);
      previous = entry;
    }
    image.replace(0, directory.size(), directory);
    // Some files are cut: inside the directory, inside the data, or to nothing.
    switch (Pick(8)) {
      case 0:
        image.resize(static_cast<std::size_t>(Pick(static_cast<std::uint32_t>(directory_end) + 1)));
        break;
      case 1:
        image.resize(static_cast<std::size_t>(Pick(static_cast<std::uint32_t>(image.size()) + 1)));
        break;
      default:
        break;
    }
    return image;
  }

  std::uint32_t Pick(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(random_() % n);
  }

  std::string Bytes(std::size_t n) {
    std::string bytes(n, '\0');
    const bool zeros = Pick(5) == 0;
    for (char& c : bytes) c = zeros ? '\0' : static_cast<char>(random_());
    return bytes;
  }

 private:
  RawEntry RandomFields(std::size_t image_size, std::int64_t directory_end, std::int64_t& next,
                        const RawEntry& previous) {
    RawEntry entry{};
    const std::string name = RandomNameField();
    std::copy(name.begin(), name.end(), reinterpret_cast<char*>(entry.name_field.data()));
    if (Pick(3) == 0) entry.reserved = {std::byte(Pick(256)), std::byte(Pick(256))};

    const auto size = static_cast<std::int64_t>(image_size);
    switch (Pick(12)) {
      case 0:  // shared with the entry before
        entry.offset = previous.offset;
        entry.size = previous.size;
        break;
      case 1:  // inside the data of the entry before, or overlapping its end
        entry.offset = previous.offset + static_cast<std::int32_t>(Pick(40));
        entry.size = static_cast<std::int32_t>(Pick(200));
        break;
      case 2:  // over the directory
        entry.offset = static_cast<std::int32_t>(Pick(static_cast<std::uint32_t>(directory_end)));
        entry.size = static_cast<std::int32_t>(Pick(100));
        break;
      case 3:  // past the end of the file, wholly or in part
        entry.offset = static_cast<std::int32_t>(size - Pick(50));
        entry.size = static_cast<std::int32_t>(1 + Pick(500));
        break;
      case 4:  // what qorun stops on, or writes nothing for
        entry.offset = Pick(2) == 0 ? -static_cast<std::int32_t>(1 + Pick(1000))
                                    : static_cast<std::int32_t>(Pick(100));
        entry.size = Pick(2) == 0 ? -static_cast<std::int32_t>(Pick(1000)) : 0x7FFFFFF0;
        break;
      default: {  // a fresh run, with a gap in front of it now and then
        if (Pick(4) == 0) next += Pick(30);
        entry.offset = static_cast<std::int32_t>(next);
        entry.size = static_cast<std::int32_t>(Pick(4) == 0 ? 0 : Pick(300));
        next += entry.size;
        break;
      }
    }
    return entry;
  }

  // Up to 12 bytes; a shorter field is NUL-padded by the caller's zeros.
  std::string RandomNameField() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name;
    for (std::uint32_t i = 0, n = 1 + Pick(8); i < n; ++i)
      name += kLetters[Pick(sizeof kLetters - 1)];
    switch (Pick(8)) {
      case 0:  // bytes behind the NUL
        name += '\0';
        name += Bytes(12 - name.size());
        break;
      case 1:  // all twelve bytes, no NUL
        name = "ABCDEFGH.IJK";
        break;
      case 2:  // anything at all
        name = Bytes(12);
        break;
      case 3:
        name = "";
        break;
      case 4:
        name = "lower.txt";
        break;
      default:
        name += ".DAT";
        break;
    }
    return name.substr(0, 12);
  }

  std::mt19937 random_;
};

}  // namespace qorun::testing
