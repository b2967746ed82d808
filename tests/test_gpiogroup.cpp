// SPDX-License-Identifier: MIT
// parport gpio-group on a sysfs of the test's own: the one rule for the chip, written once and
// matching no other chip as udev matches, udev asked to apply it where it runs with an environment
// of its own, and the names and callers refused.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

// Whether udev would apply rule to the chip kernel at devpath: each KERNEL and DEVPATH pattern of
// the rule matches as udev matches it, with fnmatch(3).
bool udevMatches(const std::string& rule, const std::string& devpath, const std::string& kernel) {
    for (const auto& [key, value] : {std::pair{"KERNEL==\"", kernel}, {"DEVPATH==\"", devpath}}) {
        const std::size_t start = rule.find(key);
        if (start == std::string::npos) continue;
        const std::size_t first = start + std::string(key).size();
        const std::string pattern = rule.substr(first, rule.find('"', first) - first);
        if (::fnmatch(pattern.c_str(), value.c_str(), 0) != 0) return false;
    }
    return true;
}

// A sysfs with a chip below a USB adapter and two (two banks) below the chipset's pin controller,
// a rules folder, and a udevadm that notes how it was called and the environment it was given.
class GpioGroup : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the command is root's";
        chip("gpiochip3", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
        chip("gpiochip0", "/devices/platform/INT34C5:00");
        chip("gpiochip1", "/devices/platform/INT34C5:00");
        fs::create_directories(dir.file("etc"));
        places.sys = dir.file("sys");
        places.rules = dir.file("etc/60-puerto-paralelo-gpio.rules");
        places.udevRun = dir.file("run-udev");
        places.udevadm = dir.file("udevadm");
        std::ofstream(places.udevadm)
            << "#!/bin/sh\necho \"$*\" >>" << dir.file("calls")
            << "\ntr '\\0' '\\n' </proc/$$/environ >>" << dir.file("environment") << "\n";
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

TEST_F(GpioGroup, WritesTheOneRuleForTheChipOnce) {
    const std::string usb =
        "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip3\", "
        "DEVPATH==\"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/gpiochip3\", "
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
                  "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip0\", "
                  "DEVPATH==\"/devices/platform/INT34C5:00/gpiochip0\", GROUP=\"gpio\", "
                  "MODE=\"0660\"\n");
    EXPECT_FALSE(fs::exists(dir.file("calls"))) << "udev does not run here: nothing asked of it";
}

TEST_F(GpioGroup, TheRuleMatchesNoOtherChipOfTheSameDevice) {
    // A line of the earlier form, which gave every chip of the device, goes when one is given.
    std::ofstream(places.rules)
        << "# written before\n"
           "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", "
           "DEVPATH==\"/devices/platform/INT34C5:00/gpiochip[0-9]*\", GROUP=\"gpio\", "
           "MODE=\"0660\"\n";
    giveGpioChipToGroup("gpiochip1", places);
    const std::string rules = contents(places.rules);
    EXPECT_EQ(rules,
              "# written before\n"
              "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip1\", "
              "DEVPATH==\"/devices/platform/INT34C5:00/gpiochip1\", GROUP=\"gpio\", "
              "MODE=\"0660\"\n");
    struct Case {
        const char* devpath;
        const char* kernel;
        bool given;
    };
    for (const Case& c : {Case{"/devices/platform/INT34C5:00/gpiochip1", "gpiochip1", true},
                          Case{"/devices/platform/INT34C5:00/gpiochip0", "gpiochip0", false},
                          Case{"/devices/platform/INT34C5:00/gpiochip12", "gpiochip12", false},
                          Case{"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/gpiochip3",
                               "gpiochip3", false}}) {
        bool matched = false;
        std::istringstream lines(rules);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("#") && udevMatches(line, c.devpath, c.kernel)) matched = true;
        EXPECT_EQ(matched, c.given) << c.devpath;
    }
}

TEST_F(GpioGroup, WhereUdevRunsItIsAskedToApplyTheRulesWithAnEnvironmentOfItsOwn) {
    fs::create_directory(places.udevRun);
    // The caller's environment (sudo keeps some of it) does not reach udevadm.
    ASSERT_EQ(::setenv("GPIOGROUP_TEST_CALLERS", "1", 1), 0);
    const std::string said = giveGpioChipToGroup("gpiochip3", places);
    ::unsetenv("GPIOGROUP_TEST_CALLERS");
    EXPECT_NE(said.find("applied now"), std::string::npos) << said;
    EXPECT_EQ(contents(dir.file("calls")),
              "control --reload\ntrigger --action=change --subsystem-match=gpio\n");
    EXPECT_EQ(contents(dir.file("environment")),
              "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n");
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
