// SPDX-License-Identifier: MIT
// The byte that the toggle buttons build, one bit per button.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "panel/rounding.h"

namespace botones {

// The new value after button index (bit 0 to 7) went down (down) or up: valor plus or minus
// 2^index, computed in double precision and rounded to 16 bits, ties to even.
// Throws std::overflow_error when the result does not fit 16 bits.
inline std::int16_t nextValor(std::int16_t valor, int index, bool down) {
    const double weight = std::pow(2.0, index);
    const double sum = down ? weight + valor : valor - weight;
    if (const auto rounded = panel::roundToInt16(sum)) return *rounded;
    throw std::overflow_error("overflow: the output byte cannot hold " + std::to_string(sum));
}

}  // namespace botones
