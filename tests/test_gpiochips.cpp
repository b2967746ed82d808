// SPDX-License-Identifier: MIT
// Finding the GPIO chips, what a refused open proposes, and the refusal of a build without GPIO
// lines: none of it needs a chip.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/gpio/gpiochips.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using testing_support::errorOf;
using testing_support::TempDir;

TEST(GpioChips, FoundInTheOrderOfTheirNumbers) {
    TempDir dev;
    for (const char* name : {"gpiochip10", "gpiochip2", "gpiochip0", "gpiochip", "gpiochipx",
                             "gpiochip+1", "gpiomem", "ttyS0"})
        std::ofstream(dev.file(name)) << "";
    std::vector<int> numbers;
    for (const GpioChipNode& node : gpioChipNodes(dev.path().string())) {
        numbers.push_back(node.number);
        EXPECT_EQ(node.path, dev.file("gpiochip" + std::to_string(node.number)));
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 10}));
    EXPECT_TRUE(gpioChipNodes(dev.file("missing")).empty());
}

TEST(GpioChips, ARefusedOpenSaysWhichGroupToJoin) {
    TempDir dev;
    const std::string chip = dev.file("gpiochip0");
    std::ofstream(chip) << "";
    EXPECT_EQ(gpioOpenRemedy(chip, ENOTTY), "it is no GPIO chip");
    EXPECT_EQ(gpioOpenRemedy(chip, EIO), "");
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs root";
    // As the kernel makes the nodes: root's alone.
    ASSERT_EQ(::chown(chip.c_str(), static_cast<uid_t>(-1), 0), 0);
    EXPECT_EQ(gpioOpenRemedy(chip, EACCES),
              "only root may open it: an administrator gives it to group gpio with sudo parport "
              "gpio-group gpiochip0; then join group gpio (sudo adduser $USER gpio, then log in "
              "again)");
    // As a system gives them to a group: that group, by its name.
    const group* lp = ::getgrnam("lp");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(::chown(chip.c_str(), static_cast<uid_t>(-1), lp->gr_gid), 0);
    EXPECT_EQ(gpioOpenRemedy(chip, EPERM),
              "join group lp (sudo adduser $USER lp, then log in again)");
}

// A build without the kernel's GPIO interface refuses a gpio: value at load, saying why and what
// to do; a build with it opens the lines (and finds no chip named gpiochip999).
TEST(GpioChips, ABuildWithoutGpioSaysSo) {
    const std::string refusal =
        "INPOUT32_DEVICE=gpio:gpiochip999:0,1,2,3,4,5,6,7: this build has no GPIO lines: it was "
        "built without the kernel's GPIO interface version 2 (linux/gpio.h of Linux 5.10 or "
        "later); choose another INPOUT32_DEVICE, or build the programs on a Linux system "
        "whose kernel headers are 5.10 or later";
    auto e =
        errorOf([&] { refuseMissingGpio("INPOUT32_DEVICE=gpio:gpiochip999:0,1,2,3,4,5,6,7"); });
    EXPECT_EQ(e.code, ENOTSUP);
    EXPECT_EQ(e.text, refusal);
    e = errorOf([&] { openBackend("gpio:gpiochip999:0,1,2,3,4,5,6,7"); });
#if PORTLIB_HAS_GPIO
    EXPECT_EQ(e.code, ENOENT) << e.text;
#else
    EXPECT_EQ(e.code, ENOTSUP);
    EXPECT_EQ(e.text, refusal);
#endif
}

}  // namespace
