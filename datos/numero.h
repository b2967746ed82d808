// SPDX-License-Identifier: MIT
// The number in the text box of datos and what a tick makes of it. Plain C++, no Qt, no locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace datos {

// The numeric value of text. Spaces, tabs and line feeds are dropped wherever they stand; then
// the text is read from its start for as long as it forms a number: an optional sign, decimal
// digits with at most one full stop, and an optional exponent (E or D in either case, an
// optional sign, digits); or "&H" and hexadecimal digits, or "&O" and octal digits, as a whole
// number. The first character that cannot continue the number ends it; a text with no number at
// its start is 0. The decimal point is always the full stop, whatever the locale.
double numericValue(std::string_view text);

// Whether a tick refuses value: above 255, or below what a signed 16-bit integer can hold
// after rounding (a number that would overflow is refused like one that is too large).
bool isRefused(double value);

// What a tick writes for text: its value rounded to 16 bits, ties to even; nothing when the
// value is refused.
std::optional<std::int16_t> writtenValue(std::string_view text);

}  // namespace datos
