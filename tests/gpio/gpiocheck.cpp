// SPDX-License-Identifier: MIT
// What the emulated machine's GPIO checks need beside the port library (which hwcheck drives):
// another program that holds a line, and the bare libgpiod loop that one Out32 through the GPIO
// backend is measured against.
#include <gpiod.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ChipCloser {
    void operator()(gpiod_chip* chip) const { gpiod_chip_close(chip); }
};
using Chip = std::unique_ptr<gpiod_chip, ChipCloser>;

unsigned number(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

int failed(const std::string& what) {
    std::printf("FAIL %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

// Plays a program that is not ours: holds line offset of chip as consumer for seconds, without
// the lock our programs take. Prints "holding" once it has the line.
int hold(const char* chipName, unsigned offset, unsigned seconds, const char* consumer) {
    Chip chip(gpiod_chip_open_lookup(chipName));
    gpiod_line* line = chip ? gpiod_chip_get_line(chip.get(), offset) : nullptr;
    if (!line || gpiod_line_request_input(line, consumer) != 0) return failed("hold");
    std::printf("holding\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    gpiod_line_release(line);
    return 0;
}

// The bare loop: lines 0 to 7 of chip requested once as outputs, then count bytes set in one
// call each, as one Out32 through the GPIO backend sets them.
int bench(const char* chipName, unsigned count) {
    Chip chip(gpiod_chip_open_lookup(chipName));
    if (!chip) return failed(std::string("open ") + chipName);
    gpiod_line_bulk bulk;
    const unsigned offsets[] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int> values(8, 0);
    if (gpiod_chip_get_lines(chip.get(), const_cast<unsigned*>(offsets), 8, &bulk) != 0 ||
        gpiod_line_request_bulk_output(&bulk, "gpiocheck", values.data()) != 0)
        return failed("request lines 0 to 7");
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned bit = 0; bit < 8; ++bit) values[bit] = (i >> bit) & 1;
        if (gpiod_line_set_value_bulk(&bulk, values.data()) != 0) return failed("set");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gpiod_line_release_bulk(&bulk);
    std::printf("ok bench [bare libgpiod on %s]: %u sets of lines 0 to 7 in %.3f s, %.2f us each\n",
                chipName, count, seconds, seconds * 1e6 / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "hold")
        return hold(argv[2], number(argv[3]), number(argv[4]), argv[5]);
    if (args.size() == 3 && args[0] == "bench") return bench(argv[2], number(argv[3]));
    std::fprintf(stderr, "usage: gpiocheck hold CHIP OFFSET SECONDS CONSUMER | bench CHIP COUNT\n");
    return 2;
}
