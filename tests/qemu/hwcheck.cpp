// SPDX-License-Identifier: MIT
// The checks that run inside the emulated machine, each a command of its own so that the guest's
// script can run several at once, each under a watchdog. They reach the port as the panels do,
// through libinpout32.so and INPOUT32_DEVICE; "hold" plays another program that keeps the port.
// Each prints one line about what it saw and exits 0 when the check passed. remap and verdict use
// the PC's own I/O instructions and are there on x86 only; the emulated Raspberry Pi (tests/pi)
// runs the others.
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/file.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define HWCHECK_HAS_IO 1  // the processor's own I/O instructions, for remap and verdict
#endif
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "inpout32.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr short kData = 0x378;

const char* device() {
    const char* name = std::getenv("INPOUT32_DEVICE");
    return name ? name : "auto";
}

int failed(const std::string& what) {
    std::printf("FAIL %s [%s]: %s\n", what.c_str(), device(),
                Inpout32Error() ? Inpout32Error() : "no error from the library");
    return 1;
}

unsigned number(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

// Writes and reads back the values that set and clear every line, each alone and together.
int roundTrip() {
    for (int value : {0, 1, 0x55, 0xAA, 0xFF}) {
        Out32(kData, static_cast<short>(value));
        if (Inpout32Error()) return failed("write " + std::to_string(value));
        const short back = Inp32(kData);
        if (Inpout32Error()) return failed("read after writing " + std::to_string(value));
        if (back != value) {
            std::printf("FAIL round trip [%s]: wrote %d, read %d\n", device(), value, back);
            return 1;
        }
    }
    std::printf("ok round trip [%s]: 0 1 0x55 0xaa 0xff read back\n", device());
    return 0;
}

// Writes mine count times, reading back after each write; every value read must be one of the
// values that this or the other writer writes. Starts once the file go exists, so that both
// writers run at the same time.
int writer(unsigned mine, unsigned other, unsigned count, const char* go) {
    while (::access(go, F_OK) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    unsigned foreign = 0;
    const auto start = Clock::now();
    for (unsigned i = 0; i < count; ++i) {
        Out32(kData, static_cast<short>(mine));
        if (Inpout32Error()) return failed("write " + std::to_string(i));
        const short back = Inp32(kData);
        if (Inpout32Error()) return failed("read " + std::to_string(i));
        if (back != static_cast<short>(mine) && back != static_cast<short>(other)) {
            std::printf("FAIL writer %#x: read %#x, which nobody wrote\n", mine,
                        static_cast<unsigned>(back));
            return 1;
        }
        if (back != static_cast<short>(mine)) ++foreign;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "ok writer %#x [%s]: %u writes and reads in %.2f s, %u reads saw the other's "
        "value\n",
        mine, device(), count, seconds, foreign);
    return 0;
}

// Plays another program that holds the port for seconds: with the advisory lock as our own users
// take it, or without it as a foreign ppdev user does. Prints "holding" once it has the port.
int hold(unsigned seconds, bool withLock) {
    const int fd = ::open("/dev/parport0", O_RDWR);
    if (fd < 0 || (withLock && ::flock(fd, LOCK_EX) != 0) || ::ioctl(fd, PPCLAIM) != 0) {
        std::printf("FAIL hold: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    return 0;
}

// One write to a port that another program holds: must fail, saying so, after waiting at least
// atLeast seconds. That it fails at all shows that the wait is bounded: the holder keeps the port
// for longer than the wait.
int busy(double atLeast) {
    const auto start = Clock::now();
    Out32(kData, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const char* error = Inpout32Error();
    if (!error || !std::strstr(error, "held by") || seconds < atLeast) {
        std::printf("FAIL busy [%s]: after %.2f s: %s\n", device(), seconds,
                    error ? error : "the write succeeded");
        return 1;
    }
    std::printf("ok busy [%s]: refused after %.2f s: %s\n", device(), seconds, error);
    return 0;
}

volatile sig_atomic_t caught = 0;
timespec caughtAt{};

double secondsSince(const timespec& then) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) +
           static_cast<double>(now.tv_nsec - then.tv_nsec) / 1e9;
}

// Plays a panel that waits for a port another program holds when it is asked to end: its handler
// only notes the signal, as the panels' does. The wait must end for the signal (not for its 3 s
// bound, which says the port is held), and the write never reach the port. How long after the
// signal it ended is reported, not checked: a busy host may keep the guest from running.
int interrupted() {
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        ::clock_gettime(CLOCK_MONOTONIC, &caughtAt);
        caught = signal;
    };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    std::printf("waiting\n");
    std::fflush(stdout);
    Out32(kData, 0x55);
    const char* error = Inpout32Error();
    const double late = caught ? secondsSince(caughtAt) : 0;
    if (!caught || !error || !std::strstr(error, "interrupted by a signal")) {
        std::printf("FAIL interrupted [%s]: signal %d, ended %.2f s after it: %s\n", device(),
                    static_cast<int>(caught), late, error ? error : "the write succeeded");
        return 1;
    }
    std::printf("ok interrupted [%s]: ended %.3f s after the signal: %s\n", device(), late, error);
    return 0;
}

// The cost of one Out32 at address, over count calls.
int bench(unsigned count, unsigned address) {
    const auto port = static_cast<short>(address);
    Out32(port, 0);
    if (Inpout32Error()) return failed("first write");
    const auto start = Clock::now();
    for (unsigned i = 0; i < count; ++i) Out32(port, static_cast<short>(i & 0xFF));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (Inpout32Error()) return failed("bench");
    std::printf("ok bench [%s] at %#x: %u Out32 in %.3f s, %.2f us each\n", device(), address,
                count, seconds, seconds * 1e6 / count);
    return 0;
}

#if HWCHECK_HAS_IO
// The guest's own view of the I/O space, past the library: IN and OUT at a register.
bool grantOwn(unsigned base) { return ::ioperm(base, 3, 1) == 0; }
unsigned peek(unsigned address) { return ::inb(static_cast<unsigned short>(address)); }
void poke(unsigned address, unsigned value) {
    ::outb(static_cast<unsigned char>(value), static_cast<unsigned short>(address));
}

// Through the library at the programs' 0x378 to 0x37A, the port at base is reached (data,
// status and control registers, checked from outside), and the port at other keeps what it
// held: its registers are never touched.
int remap(unsigned base, unsigned other) {
    if (!grantOwn(base) || !grantOwn(other)) {
        std::printf("FAIL remap: ioperm: %s\n", std::strerror(errno));
        return 1;
    }
    std::string what = "remap to " + std::to_string(base);
    const auto wrong = [&](const char* register_, unsigned want, unsigned got) {
        std::printf("FAIL remap [%s] to %#x: %s: wanted %#x, saw %#x\n", device(), base, register_,
                    want, got);
        return 1;
    };
    // Marks on the other port: a data value nobody else writes, and a control value (strobe,
    // init, select) on which QEMU's port shows a status of its own, not busy.
    poke(other, 0x99);
    poke(other + 2, 0x0D);
    const unsigned otherStatus = peek(other + 1), otherControl = peek(other + 2);
    // Init low puts QEMU's port back to busy, a status that reads do not change; a port left
    // not busy by an earlier check flips its acknowledge bit at each read.
    poke(base + 2, 0x00);

    for (unsigned value : {0x00u, 0x55u, 0xAAu, 0xFFu}) {
        Out32(kData, static_cast<short>(value));
        if (Inpout32Error()) return failed(what + ": write");
        if (peek(base) != value)
            return wrong("data register after Out32(0x378)", value, peek(base));
        const short back = Inp32(kData);
        if (Inpout32Error()) return failed(what + ": read");
        if (static_cast<unsigned>(back) != value) return wrong("Inp32(0x378)", value, back);
    }
    // A value put on the port from outside is what Inp32(0x378) reads: no copy of our own.
    poke(base, 0x3C);
    if (const short back = Inp32(kData); back != 0x3C)
        return wrong("Inp32(0x378) after OUT", 0x3C, back);
    // The port's own address reaches it too.
    Out32(static_cast<short>(base), 0x42);
    if (Inpout32Error() || peek(base) != 0x42)
        return wrong("data register after Out32(base)", 0x42, peek(base));

    const short status = Inp32(kData + 1);
    if (Inpout32Error()) return failed(what + ": status");
    if (static_cast<unsigned>(status) != peek(base + 1))
        return wrong("Inp32(0x379) against the status register", peek(base + 1), status);
    if (static_cast<unsigned>(status) == otherStatus)
        return wrong("Inp32(0x379) should differ from the other port's status", otherStatus,
                     status);

    for (unsigned control : {0x0Au, 0x05u, 0x0Cu}) {
        Out32(kData + 2, static_cast<short>(control));
        if (Inpout32Error()) return failed(what + ": control");
        if ((peek(base + 2) & 0x0F) != control)
            return wrong("control register after Out32(0x37a)", control, peek(base + 2) & 0x0F);
        const short back = Inp32(kData + 2);
        if ((static_cast<unsigned>(back) & 0x0F) != control)
            return wrong("Inp32(0x37a)", control, back);
    }

    if (peek(other) != 0x99) return wrong("the other port's data register", 0x99, peek(other));
    if (peek(other + 1) != otherStatus)
        return wrong("the other port's status register", otherStatus, peek(other + 1));
    if (peek(other + 2) != otherControl)
        return wrong("the other port's control register", otherControl, peek(other + 2));
    std::printf(
        "ok remap [%s]: 0x378 to 0x37a reach the port at %#x (data, status %#x, control), the "
        "port at %#x untouched\n",
        device(), base, static_cast<unsigned>(status), other);
    return 0;
}

// Tells QEMU the verdict through its isa-debug-exit device at 0xf4, which ends the machine.
int verdict(unsigned code) {
    if (::ioperm(0xf4, 1, 1) != 0) {
        std::printf("FAIL verdict: %s\n", std::strerror(errno));
        return 1;
    }
    ::outb(static_cast<unsigned char>(code), 0xf4);
    return 1;  // not reached once QEMU has ended
}

#endif

// Runs command as the user uid with the groups gid... (the first is the primary group), as a
// user who is not root would run it.
// Plays a program that writes its byte once and goes on running: prints "staying" once the byte
// is written, then waits for seconds and ends in order (the lines keep the byte).
int stay(unsigned value, unsigned seconds) {
    Out32(kData, static_cast<short>(value));
    if (Inpout32Error()) return failed("stay");
    std::printf("staying at %u\n", value);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

int runAs(const char* who, char** command) {
    std::vector<gid_t> groups;
    unsigned uid = 0;
    if (std::sscanf(who, "%u:", &uid) != 1) return 2;
    for (const char* p = std::strchr(who, ':'); p; p = std::strchr(p + 1, ','))
        groups.push_back(static_cast<gid_t>(std::strtoul(p + 1, nullptr, 10)));
    if (groups.empty() || ::setgroups(groups.size(), groups.data()) != 0 ||
        ::setgid(groups[0]) != 0 || ::setuid(uid) != 0) {
        std::printf("FAIL as %s: %s\n", who, std::strerror(errno));
        return 1;
    }
    ::execvp(command[0], command);
    std::printf("FAIL as %s: cannot run %s: %s\n", who, command[0], std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "roundtrip") return roundTrip();
    if (args.size() == 5 && args[0] == "writer")
        return writer(number(argv[2]), number(argv[3]), number(argv[4]), argv[5]);
    if (args.size() == 3 && args[0] == "hold") return hold(number(argv[2]), args[2] == "locked");
    if (args.size() == 2 && args[0] == "busy") return busy(std::atof(argv[2]));
    if (args.size() == 1 && args[0] == "interrupted") return interrupted();
    if (args.size() == 2 && args[0] == "bench") return bench(number(argv[2]), kData);
    if (args.size() == 3 && args[0] == "bench") return bench(number(argv[2]), number(argv[3]));
#if HWCHECK_HAS_IO
    if (args.size() == 3 && args[0] == "remap") return remap(number(argv[2]), number(argv[3]));
    if (args.size() == 2 && args[0] == "verdict") return verdict(number(argv[2]));
#endif
    if (args.size() >= 3 && args[0] == "as") return runAs(argv[2], argv + 3);
    if (args.size() == 3 && args[0] == "stay") return stay(number(argv[2]), number(argv[3]));
    std::fprintf(
        stderr,
        "usage: hwcheck roundtrip | writer MINE OTHER COUNT GO_FILE | hold SECONDS "
        "locked|foreign | busy MIN_SECONDS | interrupted | bench COUNT [ADDRESS] | remap BASE "
        "OTHER_BASE | verdict CODE | as UID:GID[,GID] COMMAND... | stay VALUE SECONDS\n");
    return 2;
}
