// SPDX-License-Identifier: MIT
// What the emulated machine's GPIO checks need beside the port library (which hwcheck drives):
// another program that holds a line, and the bare loop that one Out32 through the GPIO backend is
// measured against: lines requested once, then one ioctl of the kernel's GPIO interface per byte,
// as a program that drives the lines itself (or through a GPIO library) does.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"

namespace {

using portlib::GpioDirection;
using portlib::GpioLineRequest;

unsigned number(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

int failed(const std::string& what, int error) {
    std::printf("FAIL %s: %s\n", what.c_str(), std::strerror(error));
    return 1;
}

std::string chipPath(const char* chipName) {
    return chipName[0] == '/' ? chipName : std::string("/dev/") + chipName;
}

// Plays a program that is not ours: holds line offset of chip as consumer for seconds, without
// the lock our programs take. Prints "holding" once it has the line.
int hold(const char* chipName, unsigned offset, unsigned seconds, const char* consumer) {
    const auto chip = portlib::openGpioChip(chipPath(chipName));
    GpioLineRequest line;
    if (const int error = line.request(chip.get(), {offset}, GpioDirection::Input, consumer))
        return failed("hold", error);
    std::printf("holding\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

// The bare loop: lines 0 to 7 of chip requested once as outputs, then count bytes set in one
// call each, as one Out32 through the GPIO backend sets them.
int bench(const char* chipName, unsigned count) {
    const auto chip = portlib::openGpioChip(chipPath(chipName));
    GpioLineRequest lines;
    if (const int error =
            lines.request(chip.get(), {0, 1, 2, 3, 4, 5, 6, 7}, GpioDirection::Output, "gpiocheck"))
        return failed("request lines 0 to 7", error);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < count; ++i)
        if (const int error = lines.setValues(i & 0xFF)) return failed("set", error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ok bench [bare loop on %s]: %u sets of lines 0 to 7 in %.3f s, %.2f us each\n",
                chipName, count, seconds, seconds * 1e6 / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "hold")
            return hold(argv[2], number(argv[3]), number(argv[4]), argv[5]);
        if (args.size() == 3 && args[0] == "bench") return bench(argv[2], number(argv[3]));
    } catch (const std::system_error& e) {
        std::printf("FAIL %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: gpiocheck hold CHIP OFFSET SECONDS CONSUMER | bench CHIP COUNT\n");
    return 2;
}
