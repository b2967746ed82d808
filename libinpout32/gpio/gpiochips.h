// SPDX-License-Identifier: MIT
// The kernel's GPIO chips (/dev/gpiochipN) through its GPIO character device interface, version 2
// (<linux/gpio.h>, Linux 5.10 and later): finding them, opening them, what they say about
// themselves, and requests of their lines. The kernel's structures stay in gpiocdev.cpp, which is
// built only where <linux/gpio.h> has that interface (PORTLIB_HAS_GPIO): elsewhere only finding
// the chips and the refusal of refuseMissingGpio are there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libinpout32/gpio/gpioholder.h"
#include "posix/fd.h"

namespace portlib {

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

// Why a build without the kernel's GPIO interface has no GPIO lines, for the listing.
std::string gpioMissingReason();

// Throws std::system_error (ENOTSUP): setting (INPOUT32_DEVICE=gpio:...) cannot be used because
// this build has no GPIO lines, and what to do.
[[noreturn]] void refuseMissingGpio(const std::string& setting);

// Only in builds with GPIO, from here on.

// Opens the chip node path for reading its lines and requesting them. Throws std::system_error
// with the errno and gpioOpenRemedy: EACCES, ENOENT, ENOTTY or ENODEV for a node that is no GPIO
// chip.
posix::UniqueFd openGpioChip(const std::string& path);

// What a chip says about itself and its lines, read without requesting any line.
struct GpioChipInfo {
    std::string name;                    // gpiochipN
    std::string label;                   // the driver's name for it, such as "pinctrl-bcm2711"
    std::vector<std::string> lineNames;  // by offset; empty for an unnamed line
    std::vector<std::string> consumers;  // by offset; who holds the line, empty when nobody
};

// Throws std::system_error (the errno of the ioctl that failed) naming path.
GpioChipInfo describeGpioChip(int chip, const std::string& path);

// One line of a chip now, as the kernel tells it.
struct GpioLineState {
    std::string name;      // empty for an unnamed line
    std::string consumer;  // who holds it: "?" for an unnamed holder, empty when nobody
    bool output = false;
};

// Throws std::system_error (the errno of the ioctl that failed) naming path.
GpioLineState gpioLineState(int chip, unsigned offset, const std::string& path);

enum class GpioDirection { AsIs, Input, Output };

// Lines of one chip requested together, held until the object goes. Values are bit masks: bit i
// is the line offsets[i] of the request.
class GpioLineRequest {
public:
    GpioLineRequest() = default;
    // A request of count lines that another process made and handed over.
    GpioLineRequest(posix::UniqueFd fd, std::size_t count) : fd_(std::move(fd)), count_(count) {}

    // Requests offsets of chip for consumer, the outputs at outputs' levels. 0, or the errno of
    // the refused request: EBUSY while another holder has one of the lines.
    int request(int chip, const std::vector<unsigned>& offsets, GpioDirection direction,
                const std::string& consumer, std::uint64_t outputs = 0);

    // Each returns 0, or the errno of the failed call.
    int values(std::uint64_t& levels) const;
    int setValues(std::uint64_t levels);
    // Every line turned into an output at the given levels, in one change.
    int turnOutputs(std::uint64_t levels);

    explicit operator bool() const { return static_cast<bool>(fd_); }
    std::uint64_t all() const;  // the mask of every line of the request
    // The request's descriptor, for a holder to keep; this object holds nothing after it.
    posix::UniqueFd release() { return std::move(fd_); }

private:
    posix::UniqueFd fd_;
    std::size_t count_ = 0;
};

// What a holder of GPIO lines does with its requests: the kernel's ioctls; a request handed over
// is taken when isGpioLineRequest says it is one.
GpioLineOps& gpioKernelOps();

// Whether fd is a request of GPIO lines that the kernel made: its /proc/self/fd link reads
// "anon_inode:gpio-line". A plain file, a socket, a chip or anything else is not.
bool isGpioLineRequest(int fd);

}  // namespace portlib
