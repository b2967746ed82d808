// SPDX-License-Identifier: MIT
#include "datos/numero.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "panel/rounding.h"

namespace datos {

namespace {

// The characters of a text that count: spaces, tabs and line feeds are skipped wherever they
// stand. peek() gives '\0' past the end, which continues no number.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) { skipDropped(); }

    char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    void next() {
        ++position_;
        skipDropped();
    }

private:
    void skipDropped() {
        while (position_ < text_.size() &&
               (text_[position_] == ' ' || text_[position_] == '\t' || text_[position_] == '\n'))
            ++position_;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// The value of c as a digit in base (8, 10 or 16), or -1.
int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

double wholeNumber(Reader& in, int base) {
    double value = 0;
    for (int digit; (digit = digitValue(in.peek(), base)) >= 0; in.next())
        value = value * base + digit;
    return value;
}

// Exponents beyond this are far outside any double; clamping keeps the sums from overflowing.
constexpr long kExponentLimit = 1'000'000;

double decimalNumber(Reader& in) {
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.next();
    }

    // The number as 0.<significant> times ten to the power exponent, with the leading zeros
    // dropped, so that the conversion below sees every digit without a locale.
    std::string significant;
    long exponent = 0;
    bool afterPoint = false;
    for (;; in.next()) {
        const char c = in.peek();
        if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (significant.empty() && c == '0') {
                if (afterPoint) --exponent;
            } else {
                significant += c;
                if (!afterPoint) ++exponent;
            }
            if (exponent < -kExponentLimit) exponent = -kExponentLimit;
            if (exponent > kExponentLimit) exponent = kExponentLimit;
        } else {
            break;
        }
    }

    const char letter = in.peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        in.next();
        bool negativePower = false;
        if (in.peek() == '+' || in.peek() == '-') {
            negativePower = in.peek() == '-';
            in.next();
        }
        long power = 0;
        for (char c; (c = in.peek()) >= '0' && c <= '9'; in.next())
            if (power < kExponentLimit) power = power * 10 + (c - '0');
        exponent += negativePower ? -power : power;
    }

    if (significant.empty()) return 0;
    const std::string normal = "0." + significant + "e" + std::to_string(exponent);
    double value = 0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

}  // namespace

double numericValue(std::string_view text) {
    Reader in(text);
    if (in.peek() != '&') return decimalNumber(in);
    in.next();
    const char radix = in.peek();
    if (radix == 'H' || radix == 'h') {
        in.next();
        return wholeNumber(in, 16);
    }
    if (radix == 'O' || radix == 'o') {
        in.next();
        return wholeNumber(in, 8);
    }
    return 0;
}

bool isRefused(double value) { return value > 255 || !panel::roundToInt16(value); }

std::optional<std::int16_t> writtenValue(std::string_view text) {
    const double value = numericValue(text);
    if (isRefused(value)) return std::nullopt;
    return panel::roundToInt16(value);
}

}  // namespace datos
