#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorun::qopack {

// Which entries a MEMBER of the command line selects, given the entries'
// stored names in entry order. A MEMBER is
//   @N    the entry numbered N (from 0, as `qopack list` numbers them);
//   a glob with * (any bytes), ? (one byte) or [...] (one of a set, ranges
//         and a leading ! or ^ for "none of"), matched letter case aside;
//   a name, which selects the entries that qorun writes to the file of that
//         name: "readme.txt" selects README.TXT and readme.txt.
// Globs and names are matched against the name qorun creates for an entry,
// and against its stored name where qorun refuses that: "a/b" selects an
// entry stored as "A/B". Gives the numbers of the selected entries, in order.
std::vector<std::size_t> SelectMembers(std::string_view member,
                                       std::span<const std::string> stored_names);

// Whether `text` matches the glob `pattern`, letter case aside.
bool GlobMatches(std::string_view pattern, std::string_view text);

}  // namespace qorun::qopack
