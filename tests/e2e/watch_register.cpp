// SPDX-License-Identifier: MIT
// Watches one register of a simulated port file far faster than a shell loop can: reads it every
// 200 microseconds for a while and prints each value it takes, one a line, in the order seen.
// Usage: watch_register FILE ADDRESS MILLISECONDS [GAP_MS]
// With GAP_MS it also prints a line "gap" where it read the register more than GAP_MS after its
// previous read (the machine kept it from running): values may have come and gone unseen there.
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
    const auto gap = std::chrono::milliseconds(reportGaps ? std::atoi(argv[4]) : 0);
    auto lastRead = std::chrono::steady_clock::now();
    int previous = -1;
    while (std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        if (reportGaps && now - lastRead > gap) std::printf("gap\n");
        lastRead = now;
        unsigned char value = 0;
        if (::pread(fd.get(), &value, 1, address) != 1) die(std::string("cannot read ") + argv[1]);
        if (value != previous) std::printf("%d\n", value);
        previous = value;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}
