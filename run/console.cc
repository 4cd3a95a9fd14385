/*
 * Joins text and line break in one buffer, so the console gets one Write.
 */
#include "run/console.h"

#include <string>

namespace qorun {

void WriteLine(Console& console, std::string_view text) {
  std::string line;
  line.reserve(text.size() + kLineBreak.size());
  line.append(text).append(kLineBreak);
  console.Write(line);
}

}  // namespace qorun
