// SPDX-License-Identifier: MIT
// Rounding a number to the signed 16-bit integers that the port calls take.
#pragma once

#include <cstdint>
#include <optional>

namespace panel {

// Rounds to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4). Returns nothing when
// the result lies outside -32768 to 32767, or for a NaN: that is an overflow.
constexpr std::optional<std::int16_t> roundToInt16(double value) {
    if (!(value >= -32768.5 && value <= 32767.5)) return std::nullopt;  // also NaN
    long base = static_cast<long>(value);                               // toward zero
    if (static_cast<double>(base) > value) --base;                      // now floor(value)
    const double fraction = value - static_cast<double>(base);
    long result = base;
    if (fraction > 0.5 || (fraction == 0.5 && base % 2 != 0)) result = base + 1;
    if (result < -32768 || result > 32767) return std::nullopt;
    return static_cast<std::int16_t>(result);
}

}  // namespace panel
