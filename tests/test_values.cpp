// SPDX-License-Identifier: MIT
// The panels' plain values: rounding, lamp states, geometry, the information and failure texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "panel/rounding.h"
#include "panel/values.h"

namespace {

struct RoundingCase {
    double value;
    std::optional<std::int16_t> expected;
};

TEST(RoundToInt16, TiesGoToEvenAndOverflowIsReported) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<RoundingCase> cases = {
        {2.5, 2},      {3.5, 4},           {-2.5, -2},         {-3.5, -4},       {0.5, 0},
        {1.5, 2},      {0.49999, 0},       {0.50001, 1},       {-0.4, 0},        {-0.6, -1},
        {255.0, 255},  {254.5, 254},       {32767.0, 32767},   {32767.4, 32767}, {32767.5, {}},
        {32768.0, {}}, {-32768.0, -32768}, {-32768.5, -32768}, {-32768.6, {}},   {1e9, {}},
        {nan, {}},     {inf, {}},          {-inf, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::roundToInt16(c.value), c.expected) << c.value;
}

TEST(LampStates, BitNLightsLampNAndHighBitsAreIgnored) {
    using States = std::array<bool, 8>;
    EXPECT_EQ(panel::lampStates(0), (States{}));
    EXPECT_EQ(panel::lampStates(255), (States{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(panel::lampStates(37), (States{1, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(panel::lampStates(128), (States{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(panel::lampStates(0x100), (States{}));
    EXPECT_EQ(panel::lampStates(0x7F01), (States{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(panel::lampStates(-1), (States{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Geometry, TwipsAreFifteenToThePixel) {
    EXPECT_EQ(panel::twipsToPixels(7470), 498);
    EXPECT_EQ(panel::twipsToPixels(3285), 219);
    EXPECT_EQ(panel::twipsToPixels(375), 25);
    EXPECT_EQ(panel::twipsToPixels(7), 0);
    EXPECT_EQ(panel::twipsToPixels(8), 1);
    EXPECT_EQ(panel::twipsToPixels(-360), -24);
}

TEST(InformationText, FirstLineThenCarriageReturnThenContact) {
    const std::string contact = panel::contactAddress();
    EXPECT_FALSE(contact.empty());
    EXPECT_EQ(panel::informationText(panel::Program::Botones), "\rPara otros proyectos " + contact);
    EXPECT_EQ(panel::informationText(panel::Program::Efecto), "\rPara otros proyectos " + contact);
    EXPECT_EQ(panel::informationText(panel::Program::Datos), " \rPara otros proyectos " + contact);
    // Built afresh each time: nothing accumulates.
    EXPECT_EQ(panel::informationText(panel::Program::Datos),
              panel::informationText(panel::Program::Datos));
}

// The failure box: a Spanish headline first, then the reason as standard error shows it.
TEST(FailureText, HeadlineInSpanishThenTheReason) {
    const std::string reason = "cannot open /tmp/x: No such file or directory";
    const std::string port = panel::failureText(panel::Failure::Port, reason);
    EXPECT_EQ(port.rfind("No se puede usar el puerto paralelo.\r", 0), 0u) << port;
    EXPECT_NE(port.find("INPOUT32_DEVICE=sim"), std::string::npos) << port;
    const std::string other = panel::failureText(panel::Failure::Other, reason);
    EXPECT_EQ(other, "El programa ha encontrado un error y debe cerrarse.\r\rDetalle: " + reason);
    EXPECT_TRUE(port.ends_with("\r\rDetalle: " + reason)) << port;
}

// In another language every text of the message is translated, and the reason, which is the
// standard error's, and the contact address are not.
TEST(FailureText, TranslatedButTheReasonAndAddress) {
    // (Built with append, not "literal" + temporary, which GCC 12 at -O2 on arm64 takes for
    // overlapping copies: -Wrestrict.)
    const panel::Translate marked = [](const char* text) {
        return std::string("[").append(text).append("]");
    };
    const std::string reason = "cannot open /tmp/x: No such file or directory";
    EXPECT_EQ(panel::failureText(panel::Failure::Other, reason, marked),
              "[El programa ha encontrado un error y debe cerrarse.]\r\r[Detalle: ]" + reason);
    EXPECT_EQ(panel::informationText(panel::Program::Datos, marked),
              std::string(" \r[Para otros proyectos ]").append(panel::contactAddress()));
}

}  // namespace
