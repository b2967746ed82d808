// SPDX-License-Identifier: MIT
// Watches one register of a simulated port file far faster than a shell loop can: reads it every
// 200 microseconds for a while and prints each value it takes, one a line, in the order seen.
// Usage: watch_register FILE ADDRESS MILLISECONDS [GAP_MS]
// With GAP_MS (a decimal number) it also prints a line "gap" before a value where the two reads
// around it may have been more than GAP_MS apart (the machine kept it from running): values may
// have come and gone unseen there. The value after a gap is printed even when it is the one
// before. The time is taken before and after each read, and what counts is the span from before
// one read to after the next, so that a pause between taking the time and reading hides no gap.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "posix/fd.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "watch_register: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: watch_register FILE ADDRESS MILLISECONDS [GAP_MS]\n");
        return 2;
    }
    // Each line out at once: whoever reads may stop the watch with a signal at any time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const posix::UniqueFd fd(::open(argv[1], O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) die(std::string("cannot open ") + argv[1]);
    const off_t address = std::strtol(argv[2], nullptr, 0);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
    const bool reportGaps = argc == 5;
    const std::chrono::duration<double, std::milli> gap(reportGaps ? std::strtod(argv[4], nullptr)
                                                                   : 0.0);
    auto beforePrevious = std::chrono::steady_clock::now();
    int previous = -1;
    while (std::chrono::steady_clock::now() < end) {
        const auto before = std::chrono::steady_clock::now();
        unsigned char value = 0;
        if (::pread(fd.get(), &value, 1, address) != 1) die(std::string("cannot read ") + argv[1]);
        const auto after = std::chrono::steady_clock::now();
        const bool gapped = reportGaps && previous >= 0 && after - beforePrevious > gap;
        if (gapped) std::printf("gap\n");
        beforePrevious = before;
        if (value != previous || gapped) std::printf("%d\n", value);
        previous = value;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}
