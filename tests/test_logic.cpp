// SPDX-License-Identifier: MIT
// The plain logic the windows rely on: rounding, lamp states, the toggle arithmetic, geometry,
// the information text and the device setting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "botones/valor.h"
#include "libinpout32/device.h"
#include "panel/rounding.h"
#include "panel/values.h"
#include "support/errors.h"

namespace {

// An empty expected stands for a refusal: the double is not finite, or its rounded value does not
// fit 16 bits.
struct RoundingCase {
    double value;
    std::optional<std::int16_t> expected;
};

// The range is judged after rounding, which shows at both ends. 32767.4 rounds to 32767 and
// passes, while 32767.5 ties to the even 32768 and is refused; -32768.5 ties to the even -32768
// and passes, while -32768.6 becomes -32769 and is refused.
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

// The arrays read lowest bit first, mirrored against written binary: 37 is 1 + 4 + 32, so elements
// 0, 2 and 5 are lit. A negative value counts by its low byte, which for -1 is 255.
TEST(LampStates, BitNLightsLampNAndHighBitsAreIgnored) {
    using States = std::array<bool, 8>;
    EXPECT_EQ(panel::lampStates(0), (States{}));
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(panel::lampStates(255), (States{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(panel::lampStates(37), (States{1, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(panel::lampStates(128), (States{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(panel::lampStates(0x100), (States{}));
    EXPECT_EQ(panel::lampStates(0x7F01), (States{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(panel::lampStates(-1), (States{1, 1, 1, 1, 1, 1, 1, 1}));
}

// The button's number is also the bit it stands for, and down is its state after the click.
struct Click {
    int index;
    bool down;
};

// Starts from 0 and hands each result to the next call, as nextValor takes the current value as an
// argument. The result has one entry for each click, so no clicks give an empty vector, on which
// back() must not be called.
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
    // Pressing 3 adds 8, pressing 0 adds 1 to make 9, and releasing 3 takes the 8 away again,
    // leaving 1.
    EXPECT_EQ(valuesAfter({{3, true}, {0, true}, {3, false}}),
              (std::vector<std::int16_t>{8, 9, 1}));

    std::vector<Click> pressAll;
    for (int n = 0; n < 8; ++n) pressAll.push_back({n, true});
    EXPECT_EQ(valuesAfter(pressAll), (std::vector<std::int16_t>{1, 3, 7, 15, 31, 63, 127, 255}));

    // The copy keeps the eight presses, so the releases start from 255. Their mixed order shows
    // that the way back to 0 does not depend on the order of pressing.
    auto pressThenRelease = pressAll;
    for (int n : {5, 0, 7, 2, 6, 1, 4, 3}) pressThenRelease.push_back({n, false});
    EXPECT_EQ(valuesAfter(pressThenRelease).back(), 0);
}

// The step is a sum, not the setting of a bit: bit 0 of 32767 is already set, yet pressing button
// 0 still adds 1 and leaves the range. Releasing it at -32768 would give -32769. 32766 + 1 is the
// highest sum that fits.
TEST(NextValor, AResultBeyond16BitsIsAnOverflowError) {
    EXPECT_THROW(botones::nextValor(32767, 0, true), std::overflow_error);
    EXPECT_THROW(botones::nextValor(-32768, 0, false), std::overflow_error);
    EXPECT_EQ(botones::nextValor(32766, 0, true), 32767);
}

// Results go to the nearest pixel: 7 / 15 is about 0.47 and gives 0, 8 / 15 is about 0.53 and
// gives 1.
TEST(Geometry, TwipsAreFifteenToThePixel) {
    EXPECT_EQ(panel::twipsToPixels(7470), 498);
    EXPECT_EQ(panel::twipsToPixels(3285), 219);
    EXPECT_EQ(panel::twipsToPixels(375), 25);
    EXPECT_EQ(panel::twipsToPixels(7), 0);
    EXPECT_EQ(panel::twipsToPixels(8), 1);
    EXPECT_EQ(panel::twipsToPixels(-360), -24);
}

TEST(InformationText, FirstLineThenCarriageReturnThenContact) {
    // The expected texts are built from this address, so an empty one would match unnoticed
    // without the check that follows.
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
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest.
    EXPECT_EQ(port.rfind("No se puede usar el puerto paralelo.\r", 0), 0u) << port;
    EXPECT_NE(port.find("INPOUT32_DEVICE=sim"), std::string::npos) << port;
    const std::string other = panel::failureText(panel::Failure::Other, reason);
    EXPECT_EQ(other, "El programa ha encontrado un error y debe cerrarse.\r\rDetalle: " + reason);
    EXPECT_TRUE(port.ends_with("\r\rDetalle: " + reason)) << port;
}

TEST(ParseDevice, AcceptedFormsAndRefusals) {
    using portlib::Device;
    using portlib::parseDevice;
    EXPECT_EQ(parseDevice(nullptr).kind, Device::Kind::Auto);
    EXPECT_EQ(parseDevice("").kind, Device::Kind::Auto);
    EXPECT_EQ(parseDevice("auto").kind, Device::Kind::Auto);
    const Device sim = parseDevice("sim");
    EXPECT_EQ(sim.kind, Device::Kind::Sim);
    EXPECT_TRUE(sim.path.empty());
    // Only the first colon separates; the path keeps its space and its second colon.
    const Device file = parseDevice("sim:/tmp/a b:c");
    EXPECT_EQ(file.kind, Device::Kind::Sim);
    EXPECT_EQ(file.path, "/tmp/a b:c");
    // Refused in turn: a missing path, capitals, a longer word that merely begins with sim, an
    // unknown word, and a leading space, which is not trimmed.
    for (const char* bad : {"sim:", "SIM", "simulated", "bogus", " auto"}) {
        const std::string what =
            testing_support::errorOf<std::invalid_argument>([&] { parseDevice(bad); }).text;
        EXPECT_NE(what.find("INPOUT32_DEVICE"), std::string::npos) << bad;
    }
}

}  // namespace
