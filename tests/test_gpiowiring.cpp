// SPDX-License-Identifier: MIT
// INPOUT32_DEVICE=gpio:...: each form read as the lines it names, and each malformed value
// refused with its one line. The chips themselves are checked in the emulated machine
// (tests/gpio).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/device.h"
#include "libinpout32/gpio/gpiowiring.h"
#include "support/errors.h"

namespace {

using portlib::GpioLine;
using portlib::GpioWiring;
using portlib::parseGpioWiring;
using testing_support::errorOf;

GpioLine named(const char* name) { return {name, std::nullopt}; }
GpioLine at(const char* text, unsigned offset) { return {text, offset}; }

std::vector<GpioLine> names(std::initializer_list<const char*> list) {
    std::vector<GpioLine> lines;
    for (const char* name : list) lines.push_back(named(name));
    return lines;
}

const std::vector<GpioLine> kOffsets = {at("0", 0), at("1", 1), at("2", 2), at("3", 3),
                                        at("4", 4), at("5", 5), at("6", 6), at("7", 7)};

TEST(GpioWiring, EachFormNamesItsLines) {
    const auto pi =
        names({"GPIO4", "GPIO17", "GPIO27", "GPIO22", "GPIO5", "GPIO6", "GPIO13", "GPIO26"});
    const auto piInputs = names({"GPIO23", "GPIO24", "GPIO25", "GPIO12", "GPIO16"});
    struct Case {
        const char* value;
        GpioWiring wiring;
    };
    std::vector<Case> cases = {
        {"gpio:gpiochip0:0,1,2,3,4,5,6,7", {"gpiochip0", kOffsets, {}}},
        {"gpio:/dev/gpiochip12:0,1,2,3,4,5,6,7", {"/dev/gpiochip12", kOffsets, {}}},
        {"gpio:ftdi-cbus:7,6,5,4,3,2,1,0",
         {"ftdi-cbus",
          {at("7", 7), at("6", 6), at("5", 5), at("4", 4), at("3", 3), at("2", 2), at("1", 1),
           at("0", 0)},
          {}}},
        // Names and offsets mixed on one chip; a number with leading zeros is still an offset.
        {"gpio:testgpio1:D0,D1,D2,D3,4,05,D6,D7:8,9,S5,S6,S7",
         {"testgpio1",
          {named("D0"), named("D1"), named("D2"), named("D3"), at("4", 4), at("05", 5), named("D6"),
           named("D7")},
          {at("8", 8), at("9", 9), named("S5"), named("S6"), named("S7")}}},
        {"gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26", {"", pi, {}}},
        {"gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26:GPIO23,GPIO24,GPIO25,GPIO12,"
         "GPIO16",
         {"", pi, piInputs}},
        // Names are the kernel's, as written: case and spaces count.
        {"gpio:a,A,b c,d,e,f,g,h", {"", names({"a", "A", "b c", "d", "e", "f", "g", "h"}), {}}},
    };
    // gpio:pi: the header's lines by their offsets, on the chip found by its label.
    GpioWiring header = {"",
                         {at("4", 4), at("17", 17), at("27", 27), at("22", 22), at("5", 5),
                          at("6", 6), at("13", 13), at("26", 26)},
                         {at("23", 23), at("24", 24), at("25", 25), at("12", 12), at("16", 16)}};
    header.piHeader = true;
    cases.push_back({"gpio:pi", header});
    // A chip labelled pi is still named by the chip form.
    cases.push_back({"gpio:pi:0,1,2,3,4,5,6,7", {"pi", kOffsets, {}}});
    for (const Case& c : cases) {
        const GpioWiring wiring = parseGpioWiring(c.value);
        EXPECT_EQ(wiring, c.wiring) << c.value;
        // The value parport list proposes reads back as the same lines.
        EXPECT_EQ(portlib::gpioSetting(wiring), c.value);
        const portlib::Device device = portlib::parseDevice(c.value);
        EXPECT_EQ(device.kind, portlib::Device::Kind::Gpio) << c.value;
        EXPECT_EQ(device.gpio, c.wiring) << c.value;
    }
}

TEST(GpioWiring, MalformedValuesAreRefusedInOneLine) {
    struct Case {
        const char* value;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"gpio:", "names no GPIO lines"},
        {"gpio:pi:0,1,2,3,4,5,6", "gives 7 data lines, not 8 (bit 0 first)"},
        {"gpio:PI", "gives 1 data line, not 8 (bit 0 first)"},
        {"gpio:gpiochip0", "gives 1 data line, not 8 (bit 0 first)"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6", "gives 7 data lines, not 8 (bit 0 first)"},
        {"gpio:A,B,C,D,E,F,G,H,I", "gives 9 data lines, not 8 (bit 0 first)"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,7:8,9,10,11",
         "gives 4 input lines, not 5 (status bits 3 to 7, at 0x379)"},
        {"gpio:A,B,C,D,E,F,G,H:", "has an empty line in its list"},
        {"gpio:A,B,C,D,,F,G,H", "has an empty line in its list"},
        {"gpio::0,1,2,3,4,5,6,7", "names no chip before its lines"},
        {"gpio:/dev/gpiochip:0,1,2,3,4,5,6,7",
         "names no GPIO chip with /dev/gpiochip: a path is /dev/gpiochipN"},
        {"gpio:/tmp/x:0,1,2,3,4,5,6,7", "names no GPIO chip with /tmp/x: a path is /dev/gpiochipN"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,7:8,9,10,11,12:13",
         "has more parts than CHIP, the data "
         "lines and the input lines"},
        {"gpio:A,B,C,D,E,F,G,H:I,J,K,L,M:N",
         "has more parts than CHIP, the data lines and the input lines"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,1", "names line 1 twice; a line serves one bit"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,01", "names line 01 twice; a line serves one bit"},
        {"gpio:A,B,C,D,E,F,G,H:I,J,K,L,A", "names line A twice; a line serves one bit"},
        {"gpio:A,B,C,D,E,F,G,17",
         "gives line 17 as a number without its chip: a number is a line's offset on a chip, as "
         "in gpio:gpiochip0:17,..."},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,65536", "gives line 65536, past the end of any chip"},
        {"gpio:gpiochip0:0,1,2,3,4,5,6,99999999999999999999",
         "gives line 99999999999999999999, past the end of any chip"},
    };
    for (const Case& c : cases) {
        const std::string expected = "INPOUT32_DEVICE=" + std::string(c.value) + " " + c.what +
                                     "; " + std::string(portlib::kGpioForms);
        EXPECT_EQ(errorOf<std::invalid_argument>([&] { parseGpioWiring(c.value); }).text, expected);
        EXPECT_EQ(errorOf<std::invalid_argument>([&] { portlib::parseDevice(c.value); }).text,
                  expected);
    }
    // Not a gpio: value at all is the general refusal's, which lists gpio among the forms.
    EXPECT_NE(errorOf<std::invalid_argument>([] {
                  portlib::parseDevice("gpio");
              }).text.find("gpio:CHIP:L0,...,L7"),
              std::string::npos);
}

}  // namespace
