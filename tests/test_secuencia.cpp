// SPDX-License-Identifier: MIT
// The light chaser's plain logic: the bytes of the two sequences, the speed count and the number
// of passes of the pause.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "efecto/secuencia.h"

namespace {

using efecto::Sentido;

std::vector<int> firstSteps(Sentido sentido, int count) {
    std::vector<int> values;
    for (int step = 0; step < count; ++step)
        values.push_back(efecto::paso(sentido, step % efecto::kPasos));
    return values;
}

TEST(Paso, RightWalksDownFrom128AndLeftWalksUpFrom1) {
    EXPECT_EQ(firstSteps(Sentido::Derecha, 11),
              (std::vector<int>{128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32}));
    EXPECT_EQ(firstSteps(Sentido::Izquierda, 11),
              (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4}));
}

TEST(VelocidadDe, IsTheSliderPositionTimesTen) {
    EXPECT_EQ(efecto::velocidadDe(0), 0);
    EXPECT_EQ(efecto::velocidadDe(1), 10);
    EXPECT_EQ(efecto::velocidadDe(37), 370);
    EXPECT_EQ(efecto::velocidadDe(100), 1000);
}

struct PauseCase {
    std::int32_t velocidad;
    std::int64_t passes;
};

// Counted through the pass seam, on the same loop the window runs.
TEST(Pausa, RunsVelocidadTimes7000PlusOnePasses) {
    const std::vector<PauseCase> cases = {
        {0, 1}, {1, 7001}, {10, 70001}, {370, 2590001}, {1000, 7000001}, {-1, 0},
    };
    for (const auto& c : cases) {
        std::int64_t passes = 0;
        efecto::pausa(c.velocidad, [&passes] { ++passes; });
        EXPECT_EQ(passes, c.passes) << "velocidad " << c.velocidad;
        EXPECT_EQ(efecto::pasadas(c.velocidad), c.passes) << "velocidad " << c.velocidad;
    }
}

// The largest speed count a 32-bit field holds must not overflow the pass count.
TEST(Pausa, PassCountOfTheLargestSpeedCountDoesNotOverflow) {
    EXPECT_EQ(efecto::pasadas(2147483647), std::int64_t{2147483647} * 7000 + 1);
}

}  // namespace
