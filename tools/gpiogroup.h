// SPDX-License-Identifier: MIT
// parport gpio-group CHIP: an administrator gives one GPIO chip, and no other, to group gpio,
// through a udev rule that names the chip's whole place among the machine's devices: the device
// it belongs to and the chip's own name, so no other chip of that device (another bank of a pin
// controller) matches it. The package itself gives no chip to anyone.
#pragma once

#include <string>

namespace parport {

// Where the command looks and writes; the defaults are the system's, tests name their own.
struct GpioGroupPlaces {
    std::string sys = "/sys";                                               // sysfs
    std::string rules = "/etc/udev/rules.d/60-puerto-paralelo-gpio.rules";  // our rules, one a line
    std::string udevRun = "/run/udev";  // present where udev runs
    std::string udevadm = "/bin/udevadm";
};

// The udev rule that gives the one chip at chipPath (a path under /sys, without it:
// "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/gpiochip3") to group gpio, mode 0660; it
// matches that path exactly. Throws std::invalid_argument for a path that does not end in a
// chip's name, or with a character a udev pattern or a rules file would read as more than a name.
std::string gpioGroupRule(const std::string& chipPath);

// Gives CHIP (gpiochipN or /dev/gpiochipN) to group gpio: adds its rule to places.rules unless it
// is there, and where udev runs, has udev read the rules again and apply them to the GPIO chips.
// Refused unless the caller is root, really and effectively. Returns what it did, in a line.
// Throws posix::SystemError.
std::string giveGpioChipToGroup(const std::string& chip, const GpioGroupPlaces& places = {});

}  // namespace parport
