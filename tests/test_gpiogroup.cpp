// SPDX-License-Identifier: MIT
// parport gpio-group on a sysfs of the test's own: the one rule for the chip's device, written
// once, udev asked to apply it where it runs, and the names and callers refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/errors.h"
#include "support/tempdir.h"
#include "tools/gpiogroup.h"

namespace {

namespace fs = std::filesystem;
using parport::giveGpioChipToGroup;
using testing_support::errorOf;
using testing_support::TempDir;

std::string contents(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A sysfs with a chip below a USB adapter and one below the chipset's pin controller, a rules
// folder, and a udevadm that notes how it was called.
class GpioGroup : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the command is root's";
        chip("gpiochip3", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
        chip("gpiochip0", "/devices/platform/INT34C5:00");
        fs::create_directories(dir.file("etc"));
        places.sys = dir.file("sys");
        places.rules = dir.file("etc/60-puerto-paralelo-gpio.rules");
        places.udevRun = dir.file("run-udev");
        places.udevadm = dir.file("udevadm");
        std::ofstream(places.udevadm) << "#!/bin/sh\necho \"$*\" >>" << dir.file("calls") << "\n";
        fs::permissions(places.udevadm, fs::perms::owner_all);
    }
    void chip(const std::string& name, const std::string& parent) {
        fs::create_directories(dir.file("sys" + parent + "/" + name));
        fs::create_directories(dir.file("sys/bus/gpio/devices"));
        fs::create_directory_symlink("../../../" + parent.substr(1) + "/" + name,
                                     dir.file("sys/bus/gpio/devices/" + name));
    }
    TempDir dir;
    parport::GpioGroupPlaces places;
};

TEST_F(GpioGroup, WritesTheOneRuleForTheChipsDeviceOnce) {
    const std::string usb =
        "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", "
        "DEVPATH==\"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/gpiochip[0-9]*\", "
        "GROUP=\"gpio\", MODE=\"0660\"\n";
    EXPECT_NE(giveGpioChipToGroup("gpiochip3", places).find("gpiochip3 ("), std::string::npos);
    const std::string once = contents(places.rules);
    EXPECT_TRUE(once.ends_with("\n" + usb)) << once;
    EXPECT_EQ(fs::status(places.rules).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Again, also by its device node: nothing added.
    EXPECT_NE(giveGpioChipToGroup("/dev/gpiochip3", places).find("was already given"),
              std::string::npos);
    EXPECT_EQ(contents(places.rules), once);
    // Another chip: its own line after the first.
    giveGpioChipToGroup("gpiochip0", places);
    EXPECT_EQ(contents(places.rules),
              once +
                  "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", "
                  "DEVPATH==\"/devices/platform/INT34C5:00/gpiochip[0-9]*\", GROUP=\"gpio\", "
                  "MODE=\"0660\"\n");
    EXPECT_FALSE(fs::exists(dir.file("calls"))) << "udev does not run here: nothing asked of it";
}

TEST_F(GpioGroup, WhereUdevRunsItIsAskedToApplyTheRules) {
    fs::create_directory(places.udevRun);
    EXPECT_NE(giveGpioChipToGroup("gpiochip3", places).find("applied now"), std::string::npos);
    EXPECT_EQ(contents(dir.file("calls")),
              "control --reload\ntrigger --action=change --subsystem-match=gpio\n");
}

TEST_F(GpioGroup, RefusesWhatIsNoChipAndADevicePathAPatternWouldRead) {
    chip("gpiochip7", "/devices/platform/odd*name");
    struct Case {
        const char* chip;
        int code;
        const char* says;
    };
    for (const Case& c : {Case{"gpiochipX", EINVAL, "not a GPIO chip's name"},
                          Case{"../gpiochip3", EINVAL, "not a GPIO chip's name"},
                          Case{"/tmp/gpiochip3", EINVAL, "not a GPIO chip's name"},
                          Case{"gpiochip9", ENOENT, "the kernel has no GPIO chip gpiochip9"},
                          Case{"gpiochip7", EINVAL, "would not read as a name"}}) {
        const auto error = errorOf([&] { giveGpioChipToGroup(c.chip, places); });
        EXPECT_EQ(error.code, c.code) << c.chip;
        EXPECT_NE(error.text.find(c.says), std::string::npos) << error.text;
    }
    EXPECT_FALSE(fs::exists(places.rules));
}

TEST_F(GpioGroup, IsRefusedToAnyoneButRootReallyAndEffectively) {
    // A user, and a user's program with root's effective id (a set-user-id copy).
    for (const uid_t effective : {uid_t{65534}, uid_t{0}}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const bool refused =
                ::setresuid(65534, effective, effective) == 0 &&
                errorOf([&] { giveGpioChipToGroup("gpiochip3", places); }).code == EPERM;
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "effective uid " << effective;
    }
    EXPECT_FALSE(fs::exists(places.rules));
}

}  // namespace
