// SPDX-License-Identifier: MIT
// The numeric value of what a user types into datos, and what a tick makes of it: every text,
// checked against the rules read a second way (the longest number at the start, converted by the
// C library in the "C" locale) and against properties the rules imply.
#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "datos/numero.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view text, double got, double expected) {
    std::fprintf(stderr, "fuzz_numero: %s for \"%.*s\": got %.17g, expected %.17g\n", what,
                 static_cast<int>(text.size()), text.data(), got, expected);
    std::abort();
}

bool dropped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit in base, or -1.
int digitIn(char c, int base) {
    const int value = digit(c)                 ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    return value < base ? value : -1;
}

// The value by the rules, read independently: the text without spaces, tabs and line feeds,
// then the longest number at its start. NaN where any nearby value will do.
double expectedValue(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (!dropped(c)) kept += c;

    std::size_t at = 0;
    if (kept.size() >= 2 && kept[0] == '&') {
        const int base = (kept[1] == 'H' || kept[1] == 'h')   ? 16
                         : (kept[1] == 'O' || kept[1] == 'o') ? 8
                                                              : 0;
        if (base == 0) return 0;
        double value = 0;
        int bits = 0;
        for (at = 2; at < kept.size() && digitIn(kept[at], base) >= 0; ++at) {
            value = value * base + digitIn(kept[at], base);
            bits += base == 16 ? 4 : 3;
        }
        // Exact while the digits fit a double's 53 bits.
        return bits <= 53 ? value : std::nan("");
    }

    std::string number;
    if (at < kept.size() && (kept[at] == '+' || kept[at] == '-')) number += kept[at++];
    bool anyDigit = false, point = false;
    for (; at < kept.size(); ++at) {
        if (digit(kept[at])) {
            anyDigit = true;
        } else if (kept[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += kept[at];
    }
    if (!anyDigit) return 0;
    if (at < kept.size() && std::string_view("EeDd").find(kept[at]) != std::string_view::npos) {
        std::string power = "e";
        std::size_t p = at + 1;
        if (p < kept.size() && (kept[p] == '+' || kept[p] == '-')) power += kept[p++];
        const std::size_t firstDigit = p;
        while (p < kept.size() && digit(kept[p])) power += kept[p++];
        if (p > firstDigit) number += power;
    }
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return ::strtod_l(number.c_str(), nullptr, c);
}

bool sameValue(double got, double expected) {
    if (std::isnan(expected)) return !std::isnan(got);
    if (got == expected) return true;
    // Below the normal range the conversion may round to zero or to the nearest tiny number.
    return std::fabs(expected) < DBL_MIN && std::fabs(got) < DBL_MIN;
}

// Refusal and the written integer, by the rules: above 255, or not a 16-bit integer once rounded
// to nearest with ties to even, is refused.
std::optional<std::int16_t> expectedWrite(double value) {
    if (std::isnan(value) || value > 255) return std::nullopt;
    const double rounded = std::nearbyint(value);  // the default rounding: ties to even
    if (rounded < -32768 || rounded > 32767) return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // far beyond the box's four characters; keeps every run quick
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const double value = datos::numericValue(text);
    if (std::isnan(value)) broken("a NaN", text, value, 0);
    const double expected = expectedValue(text);
    if (!sameValue(value, expected)) broken("a wrong value", text, value, expected);

    // Whatever follows a number that cannot continue it changes nothing.
    if (datos::numericValue(std::string(text) + ",9") != value)
        broken("a comma changed the value", text, datos::numericValue(std::string(text) + ",9"),
               value);

    const auto written = datos::writtenValue(text);
    const auto wanted = expectedWrite(value);
    if (written.has_value() != wanted.has_value() || datos::isRefused(value) == wanted.has_value())
        broken("a wrong refusal", text, written ? *written : NAN, wanted ? *wanted : NAN);
    if (written && *written != *wanted) broken("a wrong rounding", text, *written, *wanted);
    return 0;
}
