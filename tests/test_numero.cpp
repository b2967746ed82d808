// SPDX-License-Identifier: MIT
// The number typed into datos and what a tick writes for it, under the C locale and under one
// whose decimal separator is a comma: the full stop must stay the decimal point.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "datos/numero.h"

namespace {

struct Case {
    const char* text;
    double value;                         // numericValue
    std::optional<std::int16_t> written;  // writtenValue; nothing when refused
};

const double kInf = std::numeric_limits<double>::infinity();

const std::vector<Case> kCases = {
    // Whole numbers, fractions and rounding, ties to even.
    {"0", 0, 0},
    {"123", 123, 123},
    {"255", 255, 255},
    {"256", 256, {}},
    {"2.5", 2.5, 2},
    {"3.5", 3.5, 4},
    {"0.5", 0.5, 0},
    {"1.5", 1.5, 2},
    {"254.6", 254.6, 255},
    {"255.4", 255.4, {}},  // above 255 before rounding
    {"255.5", 255.5, {}},
    {".5", 0.5, 0},
    {"7.", 7, 7},
    {"007", 7, 7},
    {"0.05", 0.05, 0},
    {"1.2.3", 1.2, 1},  // a second full stop ends the number
    {".", 0, 0},
    // Signs.
    {"-1", -1, -1},
    {"+12", 12, 12},
    {"-", 0, 0},
    {"+", 0, 0},
    {"--1", 0, 0},
    {"-2.5", -2.5, -2},
    // Spaces, tabs and line feeds are dropped anywhere; other characters end the number.
    {" ", 0, 0},
    {"", 0, 0},
    {"1 2", 12, 12},
    {" 4\t2\n", 42, 42},
    {"- 3", -3, -3},
    {"1 . 5", 1.5, 2},
    {"1\r2", 1, 1},
    {"12ab", 12, 12},
    {"abc", 0, 0},
    {"2,5", 2, 2},  // a comma is no decimal point
    {"1,9", 1, 1},
    {"x1", 0, 0},
    // Exponents: E or D in either case, with an optional sign.
    {"1e2", 100, 100},
    {"1E2", 100, 100},
    {"1d2", 100, 100},
    {"1D2", 100, 100},
    {"25e-1", 2.5, 2},
    {"35D-1", 3.5, 4},
    {"1e+2", 100, 100},
    {"1e3", 1000, {}},
    {"1e", 1, 1},
    {"1e-", 1, 1},
    {"2e 1", 20, 20},
    {"1e2e3", 100, 100},
    {".5e1", 5, 5},
    {"1e400", kInf, {}},
    {"1e-400", 0, 0},
    // Hexadecimal and octal whole numbers.
    {"&HFF", 255, 255},
    {"&hff", 255, 255},
    {"&H1f", 31, 31},
    {"&H100", 256, {}},
    {"&HG", 0, 0},
    {"&H", 0, 0},
    {"& H 10", 16, 16},
    {"&O17", 15, 15},
    {"&o7", 7, 7},
    {"&O8", 0, 0},
    {"&O19", 1, 1},
    {"&", 0, 0},
    {"&X1", 0, 0},
    {"-&H1", 0, 0},
    // Numbers that pass "no more than 255" but do not fit 16 bits are refused as well.
    {"-1e4", -10000, -10000},
    {"-1e5", -100000, {}},
    {"-32768", -32768, -32768},
    {"-32769", -32769, {}},
    {"-1e400", -kInf, {}},
};

// "de_DE.UTF-8" as a test name: de_DE_UTF_8.
std::string localeName(const testing::TestParamInfo<const char*>& locale) {
    std::string name = locale.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class NumericValue : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* name = GetParam();
        if (!std::setlocale(LC_ALL, name)) GTEST_SKIP() << "locale " << name << " is not installed";
        std::locale::global(std::locale(name));
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

TEST_P(NumericValue, EveryRuleAndTheWrittenInteger) {
    for (const auto& c : kCases) {
        const double value = datos::numericValue(c.text);
        if (std::isinf(c.value))
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        else
            EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(datos::isRefused(value), !c.written) << '"' << c.text << '"';
        EXPECT_EQ(datos::writtenValue(c.text), c.written) << '"' << c.text << '"';
    }
}

TEST_P(NumericValue, LongTextsAreReadWhole) {
    EXPECT_DOUBLE_EQ(datos::numericValue("0." + std::string(500, '0') + "1e501"), 1);
    EXPECT_DOUBLE_EQ(datos::numericValue(std::string(400, '1') + "e-397"), 1000.0 / 9);
    EXPECT_EQ(datos::numericValue("1e99999999999999999999"), kInf);
    EXPECT_EQ(datos::numericValue("1e-99999999999999999999"), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumericValue, testing::Values("C", "de_DE.UTF-8"), localeName);

// Proves that the German locale is in force where it is installed: there the C library reads
// "2.5" as 2, and the tests above must not.
TEST(NumericValueLocale, TheCommaLocaleReallyChangesTheCLibrary) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.0);
    EXPECT_DOUBLE_EQ(datos::numericValue("2.5"), 2.5);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
