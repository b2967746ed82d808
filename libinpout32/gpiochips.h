// SPDX-License-Identifier: MIT
// The kernel's GPIO chips (/dev/gpiochipN, the GPIO character device) through libgpiod 1.6:
// finding them, opening them, and what they say about themselves. Nothing here requests a line.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct gpiod_chip;

namespace portlib {

struct GpiodChipCloser {
    void operator()(gpiod_chip* chip) const noexcept;
};
using GpiodChip = std::unique_ptr<gpiod_chip, GpiodChipCloser>;

struct GpioChipNode {
    int number = 0;    // N in gpiochipN
    std::string path;  // DEV/gpiochipN
};

// The nodes gpiochipN in devRoot, in the order of N; none when there is none (or no devRoot).
std::vector<GpioChipNode> gpioChipNodes(const std::string& devRoot);

// N for a name "gpiochipN"; -1 for anything else.
int gpioChipNumber(const std::string& name);

// What the user can do about an open of the chip node path that failed with error: join the
// node's group (or, for a node that only root may open, have the package give the chips to group
// gpio and join that); that it is no GPIO chip; empty when there is nothing to say.
std::string gpioOpenRemedy(const std::string& path, int error);

// Opens the chip node path for reading its lines and requesting them. Throws std::system_error
// with the errno and gpioOpenRemedy: EACCES, ENOENT, ENOTTY or ENODEV for a node that is no GPIO
// chip.
GpiodChip openGpioChip(const std::string& path);

// What a chip says about itself and its lines, read without requesting any line.
struct GpioChipInfo {
    std::string name;                    // gpiochipN
    std::string label;                   // the driver's name for it, such as "pinctrl-bcm2711"
    std::vector<std::string> lineNames;  // by offset; empty for an unnamed line
    std::vector<std::string> consumers;  // by offset; who holds the line, empty when nobody
};

// Throws std::system_error (the errno of the ioctl that failed) naming path.
GpioChipInfo describeGpioChip(gpiod_chip* chip, const std::string& path);

}  // namespace portlib
