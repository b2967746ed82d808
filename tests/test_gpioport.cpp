// SPDX-License-Identifier: MIT
// The GPIO backend where no chip is needed: the addresses it serves, and what it says when the
// chips it is told of are not there or are no chips. The lines themselves are driven in the
// emulated machine, on its test chip (tests/gpio).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpioport.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using testing_support::errorOf;
using testing_support::TempDir;

TEST(GpioRegisters, DataAtTheDataRegisterInputsAtTheStatusRegisterNothingElse) {
    const std::string setting = "INPOUT32_DEVICE=gpio:X";
    const std::string both = setting +
                             " reaches I/O addresses 0x378 (its eight data lines) and 0x379 (its "
                             "five input lines), not ";
    const std::string dataOnly =
        setting + " reaches I/O address 0x378 (its eight data lines) only, not ";
    struct Case {
        std::uint16_t address;
        bool hasStatus;
        std::optional<GpioRegister> reg;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {0x378, true, GpioRegister::Data, ""},
        {0x378, false, GpioRegister::Data, ""},
        {0x379, true, GpioRegister::Status, ""},
        {0x379, false, std::nullopt,
         dataOnly + "0x379: Invalid argument; for the status register, add five input lines to "
                    "it: :S3,S4,S5,S6,S7"},
        {0x37A, true, std::nullopt, both + "0x37a: Invalid argument"},
        {0x37A, false, std::nullopt, dataOnly + "0x37a: Invalid argument"},
        {0x377, true, std::nullopt, both + "0x377: Invalid argument"},
        {0x278, false, std::nullopt, dataOnly + "0x278: Invalid argument"},
        {0, true, std::nullopt, both + "0x0: Invalid argument"},
    };
    for (const Case& c : cases) {
        if (c.reg) {
            EXPECT_EQ(gpioRegisterAt(c.address, c.hasStatus, setting), *c.reg) << c.address;
            continue;
        }
        const auto e = errorOf([&] { gpioRegisterAt(c.address, c.hasStatus, setting); });
        EXPECT_EQ(e.code, EINVAL);
        EXPECT_EQ(e.text, c.refusal);
    }
}

const GpioWiring kNames = parseGpioWiring("gpio:A,B,C,D,E,F,G,H");
const GpioWiring kOnChip = parseGpioWiring("gpio:gpiochip3:0,1,2,3,4,5,6,7");
const std::string kListing = "; parport list shows the GPIO chips and their lines";

TEST(GpioPort, NoChipsOrNoSuchChipSaysSoAtOnce) {
    TempDir dev;
    GpioOptions options;
    options.devRoot = dev.path().string();
    auto e = errorOf([&] { GpioPort port(kNames, options); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_EQ(e.text, "INPOUT32_DEVICE=gpio:A,B,C,D,E,F,G,H: the kernel lists no GPIO chip (" +
                          dev.path().string() + "/gpiochipN)" + kListing);
    e = errorOf([&] { GpioPort port(kOnChip, options); });
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_EQ(e.text, "INPOUT32_DEVICE=gpio:gpiochip3:0,1,2,3,4,5,6,7: cannot open the GPIO chip " +
                          dev.file("gpiochip3") + ": No such file or directory" + kListing);
}

// A file in a chip's place is no chip, and is never taken for one.
TEST(GpioPort, AFileThatIsNoChipIsRefused) {
    TempDir dev;
    std::ofstream(dev.file("gpiochip3")) << "x";
    GpioOptions options;
    options.devRoot = dev.path().string();
    const auto e = errorOf([&] { GpioPort port(kOnChip, options); });
    EXPECT_EQ(e.code, ENOTTY);
    EXPECT_NE(e.text.find("cannot open the GPIO chip " + dev.file("gpiochip3") +
                          ": Inappropriate ioctl for device; it is no GPIO chip"),
              std::string::npos)
        << e.text;
    // Looked up by name, it is not taken for a chip either.
    const auto byName = errorOf([&] { GpioPort port(kNames, options); });
    EXPECT_EQ(byName.code, ENOTTY);
    EXPECT_NE(byName.text.find("no GPIO chip has a line named A, and cannot open the GPIO chip"),
              std::string::npos)
        << byName.text;
}

}  // namespace
