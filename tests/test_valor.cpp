// SPDX-License-Identifier: MIT
// botones' arithmetic: each button sets or clears its bit of valor.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "botones/valor.h"

namespace {

struct Click {
    int index;
    bool down;
};

std::vector<std::int16_t> valuesAfter(const std::vector<Click>& clicks) {
    std::int16_t valor = 0;
    std::vector<std::int16_t> written;
    for (const auto& click : clicks) {
        valor = botones::nextValor(valor, click.index, click.down);
        written.push_back(valor);
    }
    return written;
}

TEST(NextValor, ButtonsBuildTheByteBitByBit) {
    EXPECT_EQ(valuesAfter({{3, true}, {0, true}, {3, false}}),
              (std::vector<std::int16_t>{8, 9, 1}));

    std::vector<Click> pressAll;
    for (int n = 0; n < 8; ++n) pressAll.push_back({n, true});
    EXPECT_EQ(valuesAfter(pressAll), (std::vector<std::int16_t>{1, 3, 7, 15, 31, 63, 127, 255}));

    auto pressThenRelease = pressAll;
    for (int n : {5, 0, 7, 2, 6, 1, 4, 3}) pressThenRelease.push_back({n, false});
    EXPECT_EQ(valuesAfter(pressThenRelease).back(), 0);
}

TEST(NextValor, AResultBeyond16BitsIsAnOverflowError) {
    EXPECT_THROW(botones::nextValor(32767, 0, true), std::overflow_error);
    EXPECT_THROW(botones::nextValor(-32768, 0, false), std::overflow_error);
    EXPECT_EQ(botones::nextValor(32766, 0, true), 32767);
}

}  // namespace
