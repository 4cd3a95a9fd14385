#pragma once

#include <cstddef>
#include <span>

#include "qorun/error.hpp"

namespace qorun::host {

// Fills `out` from the kernel's generator (getrandom), which blocks only until
// it is first seeded at boot: bytes fit for a secret.
Expected<bool> FillRandom(std::span<std::byte> out);

}  // namespace qorun::host
