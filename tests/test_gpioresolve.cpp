// SPDX-License-Identifier: MIT
// Which chip and lines each value gpio:... means, on made-up chips described as the kernel
// describes them: the test chip's two chips (tests/gpio/testgpio.c), a Raspberry Pi 3 B under
// Debian's own kernel and under the Pi's vendor kernel, a Pi 5's RP1 beside the BCM2712's own
// chips, a chip with a name twice. The kernel's side is checked in the emulated machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "libinpout32/gpio/gpioresolve.h"
#include "libinpout32/gpio/gpiowiring.h"
#include "support/errors.h"

namespace {

using namespace portlib;
using testing_support::errorOf;

GpioChipInfo chip(std::string name, std::string label, std::vector<std::string> lines) {
    std::vector<std::string> consumers(lines.size());
    return {std::move(name), std::move(label), std::move(lines), std::move(consumers)};
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

GpioChipInfo testgpio0() { return chip("gpiochip0", "testgpio0", numbered("GPIO", 32)); }

GpioChipInfo testgpio1() {
    std::vector<std::string> names = numbered("D", 8);
    const std::vector<std::string> inputs = numbered("S", 8);  // S3 to S7
    names.insert(names.end(), inputs.begin() + 3, inputs.end());
    names.resize(31);
    names.push_back("GPIO17");
    return chip("gpiochip1", "testgpio1", names);
}

// The line names of Debian's bcm2837-rpi-3-b.dtb (linux-image-6.1.0-61-arm64): line 4 is
// GPIO_GCLK, not GPIO4.
GpioChipInfo debianPi3(const std::string& name = "gpiochip0") {
    return chip(name, "pinctrl-bcm2835",
                {"ID_SDA",    "ID_SCL",    "SDA1",       "SCL1",       "GPIO_GCLK",  "GPIO5",
                 "GPIO6",     "SPI_CE1_N", "SPI_CE0_N",  "SPI_MISO",   "SPI_MOSI",   "SPI_SCLK",
                 "GPIO12",    "GPIO13",    "TXD1",       "RXD1",       "GPIO16",     "GPIO17",
                 "GPIO18",    "GPIO19",    "GPIO20",     "GPIO21",     "GPIO22",     "GPIO23",
                 "GPIO24",    "GPIO25",    "GPIO26",     "GPIO27",     "",           "LAN_RUN_BOOT",
                 "CTS0",      "RTS0",      "TXD0",       "RXD0",       "SD1_CLK",    "SD1_CMD",
                 "SD1_DATA0", "SD1_DATA1", "SD1_DATA2",  "SD1_DATA3",  "PWM0_OUT",   "PWM1_OUT",
                 "ETH_CLK",   "WIFI_CLK",  "SDA0",       "SCL0",       "SMPS_SCL",   "SMPS_SDA",
                 "SD_CLK_R",  "SD_CMD_R",  "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R"});
}

// The Pi's vendor kernel names every header line GPIOn.
GpioChipInfo vendorPi3() { return chip("gpiochip0", "pinctrl-bcm2835", numbered("GPIO", 54)); }

// A Pi 5: the BCM2712's own chips first, the RP1's after them (gpiochip4 with an older kernel),
// whose first 28 lines are the header's.
std::vector<GpioChipInfo> pi5() {
    std::vector<std::string> rp1 = numbered("GPIO", 28);
    rp1[0] = "ID_SD";
    rp1[1] = "ID_SC";
    rp1.resize(54);
    return {chip("gpiochip0", "gpio-brcmstb@107d508500", std::vector<std::string>(32)),
            chip("gpiochip1", "gpio-brcmstb@107d508520", std::vector<std::string>(4)),
            chip("gpiochip2", "gpio-brcmstb@107d517c00", std::vector<std::string>(17)),
            chip("gpiochip3", "gpio-brcmstb@107d517c20", std::vector<std::string>(6)),
            chip("gpiochip4", "pinctrl-rp1", rp1)};
}

GpioChipInfo duplicates() {
    return chip("gpiochip2", "twice", {"A", "B", "A", "C", "D", "E", "F", "G", "H", "B"});
}

struct Placed {
    std::size_t chip;
    std::vector<unsigned> data, status;
};

std::vector<Placed> placed(const std::string& value, const std::vector<GpioChipInfo>& chips) {
    std::vector<Placed> result;
    for (const GpioChipLines& lines :
         resolveGpioWiring(parseGpioWiring(value), chips, {}, "INPOUT32_DEVICE=" + value)) {
        // The bits follow the value's order: data 0 to 7, status 3 to 7.
        for (std::size_t i = 1; i < lines.dataBits.size(); ++i)
            EXPECT_LT(lines.dataBits[i - 1], lines.dataBits[i]) << value;
        result.push_back({lines.chip, lines.data, lines.status});
    }
    return result;
}

const std::vector<unsigned> kPiOffsets = {4, 17, 27, 22, 5, 6, 13, 26};
const std::vector<unsigned> kPiInputOffsets = {23, 24, 25, 12, 16};

TEST(ResolveGpioWiring, EachFormFindsItsChipAndLines) {
    const std::string piNames =
        "gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26:GPIO23,GPIO24,GPIO25,GPIO12,"
        "GPIO16";
    struct Case {
        std::string value;
        std::vector<GpioChipInfo> chips;
        std::vector<Placed> lines;
    };
    const std::vector<Case> cases = {
        // gpio:pi finds the header's chip by its label, whatever its number and line names.
        {"gpio:pi", {debianPi3()}, {{0, kPiOffsets, kPiInputOffsets}}},
        {"gpio:pi", {vendorPi3()}, {{0, kPiOffsets, kPiInputOffsets}}},
        {"gpio:pi",
         {testgpio0(), testgpio1(), debianPi3("gpiochip2")},
         {{2, kPiOffsets, kPiInputOffsets}}},
        {"gpio:pi", pi5(), {{4, kPiOffsets, kPiInputOffsets}}},
        {"gpio:pi",
         {chip("gpiochip0", "pinctrl-bcm2711", numbered("GPIO", 58))},
         {{0, kPiOffsets, kPiInputOffsets}}},
        // The names form works where the kernel names line 4 GPIO4.
        {piNames, {vendorPi3()}, {{0, kPiOffsets, kPiInputOffsets}}},
        {piNames, pi5(), {{4, kPiOffsets, kPiInputOffsets}}},
        {"gpio:gpiochip0:4,17,27,22,5,6,13,26", {debianPi3()}, {{0, kPiOffsets, {}}}},
        {"gpio:/dev/gpiochip2:4,17,27,22,5,6,13,26",
         {testgpio0(), testgpio1(), debianPi3("gpiochip2")},
         {{2, kPiOffsets, {}}}},
        // A node that is a link to another chip's (a Pi 5's gpiochip4 to gpiochip0), opened
        // alone: the chip it leads to.
        {"gpio:gpiochip4:4,17,27,22,5,6,13,26", {vendorPi3()}, {{0, kPiOffsets, {}}}},
        {"gpio:pinctrl-bcm2835:GPIO_GCLK,GPIO17,27,22,5,6,13,26",
         {debianPi3()},
         {{0, kPiOffsets, {}}}},
        // The test chip: offsets, its label, names on the first chip that has them (GPIO17 is on
        // both), lines over two chips in the order of the chips.
        {"gpio:gpiochip1:7,6,5,4,3,2,1,0",
         {testgpio0(), testgpio1()},
         {{1, {7, 6, 5, 4, 3, 2, 1, 0}, {}}}},
        {"gpio:testgpio1:D0,D1,D2,D3,D4,D5,D6,D7:S3,S4,S5,S6,S7",
         {testgpio0(), testgpio1()},
         {{1, {0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12}}}},
        {"gpio:D0,D1,D2,D3,GPIO4,GPIO5,GPIO6,GPIO17",
         {testgpio0(), testgpio1()},
         {{0, {4, 5, 6, 17}, {}}, {1, {0, 1, 2, 3}, {}}}},
        {"gpio:testgpio1:D0,D1,D2,D3,D4,D5,D6,GPIO17",
         {testgpio0(), testgpio1()},
         {{1, {0, 1, 2, 3, 4, 5, 6, 31}, {}}}},
        // A name twice on a chip: the first line of that name.
        {"gpio:twice:A,B,C,D,E,F,G,H", {duplicates()}, {{0, {0, 1, 3, 4, 5, 6, 7, 8}, {}}}},
    };
    for (const Case& c : cases) {
        const auto got = placed(c.value, c.chips);
        ASSERT_EQ(got.size(), c.lines.size()) << c.value;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].chip, c.lines[i].chip) << c.value;
            EXPECT_EQ(got[i].data, c.lines[i].data) << c.value;
            EXPECT_EQ(got[i].status, c.lines[i].status) << c.value;
        }
    }
}

TEST(ResolveGpioWiring, RefusesWhatNoChipHas) {
    const std::string listing = "; parport list shows the GPIO chips and their lines";
    struct Case {
        std::string value;
        std::vector<GpioChipInfo> chips;
        std::vector<GpioUnopenedChip> unopened;
        int error;
        std::string text;
    };
    const std::vector<Case> cases = {
        // Debian's names on a Pi: the old documented names form is refused, naming the line.
        {"gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26",
         {debianPi3()},
         {},
         ENOENT,
         "INPOUT32_DEVICE=gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26: no GPIO chip "
         "has a line named GPIO4" +
             listing},
        {"gpio:pi",
         {testgpio0(), testgpio1()},
         {},
         ENOENT,
         "INPOUT32_DEVICE=gpio:pi: no GPIO chip is a Raspberry Pi's header (a chip labelled "
         "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1); on another board choose the lines "
         "with gpio:CHIP:L0,L1,L2,L3,L4,L5,L6,L7 or gpio:N0,N1,N2,N3,N4,N5,N6,N7" +
             listing},
        // A chip that could not be looked at may have been the one: its error and why.
        {"gpio:pi",
         {testgpio0()},
         {{EACCES, "cannot open /dev/gpiochip1: Permission denied"}},
         EACCES,
         "INPOUT32_DEVICE=gpio:pi: no GPIO chip is a Raspberry Pi's header (a chip labelled "
         "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1), and cannot open /dev/gpiochip1: "
         "Permission denied; on another board choose the lines with "
         "gpio:CHIP:L0,L1,L2,L3,L4,L5,L6,L7 or gpio:N0,N1,N2,N3,N4,N5,N6,N7" +
             listing},
        {"gpio:pi",
         {},
         {},
         ENODEV,
         "INPOUT32_DEVICE=gpio:pi: the kernel lists no GPIO chip" + listing},
        {"gpio:gpiochip7:0,1,2,3,4,5,6,7",
         {testgpio0(), testgpio1()},
         {},
         ENOENT,
         "INPOUT32_DEVICE=gpio:gpiochip7:0,1,2,3,4,5,6,7: there is no GPIO chip gpiochip7" +
             listing},
        {"gpio:nosuch:0,1,2,3,4,5,6,7",
         {testgpio0()},
         {},
         ENOENT,
         "INPOUT32_DEVICE=gpio:nosuch:0,1,2,3,4,5,6,7: no GPIO chip is labelled nosuch" + listing},
        {"gpio:gpiochip1:0,1,2,3,4,5,6,32",
         {testgpio1()},
         {},
         EINVAL,
         "INPOUT32_DEVICE=gpio:gpiochip1:0,1,2,3,4,5,6,32: line 32 is past the end of gpiochip1 "
         "[testgpio1], which has 32 lines (0 to 31)" +
             listing},
        {"gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,X",
         {testgpio1()},
         {},
         ENOENT,
         "INPOUT32_DEVICE=gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,X: gpiochip1 [testgpio1] has no "
         "line named X" +
             listing},
        {"gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,0",
         {testgpio1()},
         {},
         EINVAL,
         "INPOUT32_DEVICE=gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,0: two of its lines are D0 "
         "(gpiochip1 line 0); a line serves one bit" +
             listing},
        // On a Pi, gpio:pi's inputs and a data line of another value are one line.
        {"gpio:pinctrl-bcm2835:4,17,27,22,5,6,13,GPIO12:23,24,25,12,16",
         {debianPi3()},
         {},
         EINVAL,
         "INPOUT32_DEVICE=gpio:pinctrl-bcm2835:4,17,27,22,5,6,13,GPIO12:23,24,25,12,16: two of "
         "its lines are GPIO12 (gpiochip0 line 12); a line serves one bit" +
             listing},
    };
    for (const Case& c : cases) {
        const auto thrown = errorOf([&] {
            resolveGpioWiring(parseGpioWiring(c.value), c.chips, c.unopened,
                              "INPOUT32_DEVICE=" + c.value);
        });
        EXPECT_EQ(thrown.code, c.error) << c.value;
        EXPECT_EQ(thrown.text, c.text);
    }
}

// The holder's names: one key for every way of naming the same lines, its lines in the order of
// the bits; and the register read back from them is the byte the lines were set to, as the
// holder reads their levels (chip by chip, each chip's lines by offset).
TEST(GpioHolderNames, KeyForTheLinesLinesInTheWiringsOrder) {
    const std::vector<GpioChipInfo> chips = {testgpio0(), testgpio1()};
    const auto names = [&](const std::string& value, bool status = false) {
        return gpioHolderNames(resolveGpioWiring(parseGpioWiring(value), chips, {}, value), chips,
                               status);
    };
    EXPECT_EQ(names("gpio:gpiochip1:7,6,5,4,3,2,1,0").key, "gpiochip1 0,1,2,3,4,5,6,7;");
    EXPECT_EQ(names("gpio:gpiochip1:7,6,5,4,3,2,1,0").lines, "gpiochip1 7,6,5,4,3,2,1,0;");
    EXPECT_EQ(names("gpio:D0,D1,D2,D3,D4,D5,D6,D7").key,
              names("gpio:testgpio1:0,1,2,3,4,5,6,7").key);
    EXPECT_EQ(names("gpio:testgpio1:D0,D1,D2,D3,D4,D5,D6,D7:S3,S4,S5,S6,S7", true).lines,
              "gpiochip1 8,9,10,11,12;");
    EXPECT_EQ(names("gpio:D0,GPIO4,D1,GPIO5,GPIO6,D2,D3,GPIO7").key,
              "gpiochip0 4,5,6,7;gpiochip1 0,1,2,3;");
    EXPECT_EQ(names("gpio:D0,GPIO4,D1,GPIO5,GPIO6,D2,D3,GPIO7").lines,
              "gpiochip1 0;gpiochip0 4;gpiochip1 1;gpiochip0 5,6;gpiochip1 2,3;gpiochip0 7;");

    for (const std::string value :
         {"gpio:gpiochip1:7,6,5,4,3,2,1,0", "gpio:gpiochip0:4,17,27,22,5,6,13,26",
          "gpio:D0,GPIO4,D1,GPIO5,GPIO6,D2,D3,GPIO7", "gpio:GPIO17,D7,D6,D5,D4,D3,D2,D1"}) {
        const auto resolved = resolveGpioWiring(parseGpioWiring(value), chips, {}, value);
        const GpioHolderNames held = gpioHolderNames(resolved, chips, false);
        for (const unsigned byte : {0x01u, 0x80u, 0x5au, 0xa5u, 0xffu, 0x00u}) {
            std::uint64_t levels = 0;
            unsigned shift = 0;
            for (const GpioChipLines& lines : resolved) {
                std::vector<std::pair<unsigned, int>> byOffset;
                for (std::size_t i = 0; i < lines.data.size(); ++i)
                    byOffset.push_back({lines.data[i], lines.dataBits[i]});
                std::sort(byOffset.begin(), byOffset.end());
                for (const auto& [offset, bit] : byOffset)
                    levels |= std::uint64_t{(byte >> bit) & 1u} << shift++;
            }
            EXPECT_EQ(gpioHolderRegister(held.lines, levels), byte) << value << " " << byte;
        }
    }
    EXPECT_EQ(gpioHolderRegister("gpiochip1 0,1;x", 1), std::nullopt);
    EXPECT_EQ(gpioHolderRegister("chip 0,1;", 1), std::nullopt);
    EXPECT_EQ(gpioHolderRegister("", 1), std::nullopt);
}

}  // namespace
