#pragma once

#include <string>
#include <string_view>

namespace qorun::testing {

// The console text that the tests expect, spelt out rather than taken from
// the code under test.
inline const std::string kBannerLine = "Vellmoor Games Extracter by Halvane\r\n";

// The failure report for `message` at `place` ("SSSS:OOOO").
inline std::string Report(std::string_view message, std::string_view place) {
  return "\r\n" + std::string(message) + " in module QORUN    at address " + std::string(place) +
         "\r\n";
}

}  // namespace qorun::testing
