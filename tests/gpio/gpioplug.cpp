// SPDX-License-Identifier: MIT
// The host's side of the test GPIO chip while the emulated machine runs: a loopback plug on the
// register file (testgpio.h), as one wired to a parallel port connects data lines to status
// inputs. Each wire CHIP:FROM>TO drives input line TO of chip CHIP to the level of line FROM, so
// the guest reads back at 0x379 what the host saw on its data lines. Prints each new state of a
// wired chip's output lines, with the time, until it is ended (SIGTERM).
// Usage: gpioplug FILE CHIP:FROM>TO...
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "testgpio.h"

namespace {

volatile std::sig_atomic_t ended = 0;

struct Wire {
    unsigned chip, from, to;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gpioplug FILE CHIP:FROM>TO...\n");
        return 2;
    }
    std::vector<Wire> wires;
    for (int i = 2; i < argc; ++i) {
        Wire wire{};
        if (std::sscanf(argv[i], "%u:%u>%u", &wire.chip, &wire.from, &wire.to) != 3 ||
            wire.chip >= TESTGPIO_MAX_CHIPS || wire.from >= TESTGPIO_LINES ||
            wire.to >= TESTGPIO_LINES) {
            std::fprintf(stderr, "gpioplug: bad wire %s\n", argv[i]);
            return 2;
        }
        wires.push_back(wire);
    }
    const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    void* mapped =
        fd < 0 ? MAP_FAILED
               : ::mmap(nullptr, TESTGPIO_FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("gpioplug");
        return 1;
    }
    auto* words = static_cast<std::uint32_t*>(mapped);
    // The guest changes the words behind our back, and reads ours at any time: one aligned
    // 32-bit load or store each.
    const auto word = [&](unsigned offset) -> std::atomic_ref<std::uint32_t> {
        return std::atomic_ref<std::uint32_t>(words[offset / 4]);
    };
    std::signal(SIGTERM, [](int) { ended = 1; });
    std::signal(SIGINT, [](int) { ended = 1; });

    const auto start = std::chrono::steady_clock::now();
    std::map<unsigned, std::uint32_t> shown;  // the last outputs printed, per chip
    unsigned printed = 0, unprinted = 0;
    while (!ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (word(TESTGPIO_REG_MAGIC).load() != TESTGPIO_MAGIC) continue;
        std::map<unsigned, std::uint32_t> inputs;
        for (const Wire& wire : wires) {
            const unsigned block = TESTGPIO_BLOCK(wire.chip);
            const std::uint32_t dir = word(block + TESTGPIO_DIR).load();
            const std::uint32_t value = word(block + TESTGPIO_VALUE).load();
            auto input = inputs.try_emplace(wire.chip, word(block + TESTGPIO_INPUT).load()).first;
            const std::uint32_t levels = (value & dir) | (input->second & ~dir);
            const std::uint32_t bit = 1u << wire.to;
            input->second = (input->second & ~bit) | ((levels >> wire.from & 1u) ? bit : 0u);
            const std::uint32_t outputs = value & dir;
            auto seen = shown.try_emplace(wire.chip, ~outputs).first;
            if (seen->second != outputs) {
                seen->second = outputs;
                // The bench and the two writers make thousands of changes: the first are shown.
                if (printed < 200) {
                    ++printed;
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                    std::printf("host: +%lld ms: testgpio%u outputs 0x%08x (directions 0x%08x)\n",
                                static_cast<long long>(ms), wire.chip, outputs, dir);
                    std::fflush(stdout);
                } else {
                    ++unprinted;
                }
            }
        }
        for (const auto& [chip, input] : inputs) {
            auto stored = word(TESTGPIO_BLOCK(chip) + TESTGPIO_INPUT);
            if (stored.load() != input) stored.store(input);
        }
    }
    if (unprinted) std::printf("host: %u more changes not shown\n", unprinted);
    return 0;
}
