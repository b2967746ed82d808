// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/directport.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <system_error>

#include "libinpout32/joined.h"
#include "libinpout32/parallel/parportinfo.h"
#include "posix/error.h"
#include "posix/fd.h"

#ifdef INPOUT32_HAVE_DIRECT_IO
#include <sys/io.h>
#endif

namespace portlib {

namespace {

constexpr std::uint16_t kLegacyBases[] = {0x378, 0x278, 0x3BC};
// The extended (ECP) registers of a legacy port lie this far above its base.
constexpr std::uint16_t kExtendedOffset = 0x400;
// Bit 5 of a port's control register: set, it turns the data lines into inputs.
constexpr std::uint8_t kDataDirection = 0x20;

bool registerOf(std::uint16_t address, std::uint16_t base) {
    return base != 0 && address >= base && address - base <= 2;
}

// The bases direct I/O may reach, each once: the legacy ones, then those of ports (the kernel's
// list); with extended, each followed by the base of its extended registers.
std::vector<std::uint16_t> reachableBases(const std::vector<ParportInfo>& ports, bool extended) {
    std::vector<std::uint16_t> bases;
    const auto add = [&bases](std::uint16_t base) {
        if (base != 0 && std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(base);
    };
    for (std::uint16_t base : kLegacyBases) {
        add(base);
        if (extended) add(static_cast<std::uint16_t>(base + kExtendedOffset));
    }
    for (const ParportInfo& port : ports) {
        add(port.base);
        if (extended) add(port.extendedBase);
    }
    return bases;
}

// Throws EACCES, naming what direct I/O reaches, unless address is a parallel port register.
// Returns the ports the kernel lists, which address was checked against.
std::vector<ParportInfo> checkParallelPortRegister(std::uint16_t address,
                                                   const std::string& procRoot) {
    std::vector<ParportInfo> ports;
    try {
        ports = listParports(procRoot);
    } catch (const std::system_error&) {
        // Unreadable: the legacy bases still count.
    }
    if (isParallelPortRegister(address, ports)) return ports;
    const std::string reach = joined(reachableBases(ports, true), ", ", [](std::uint16_t first) {
        return hexAddress(first) + "-" + hexAddress(static_cast<std::uint16_t>(first + 2));
    });
    posix::throwErrno(EACCES, {.what = "no direct I/O at " + hexAddress(address),
                               .reason = "it is not a register of a parallel port (direct I/O "
                                         "reaches " +
                                         reach + " only)"});
}

// Checks address, then asks the kernel for it in the calling thread. Returns the ports the kernel
// lists, which address was checked against.
std::vector<ParportInfo> grantAddress(std::uint16_t address, const std::string& procRoot) {
    auto ports = checkParallelPortRegister(address, procRoot);
#ifdef INPOUT32_HAVE_DIRECT_IO
    if (::ioperm(address, 1, 1) == 0) return ports;
    const int error = errno;
    posix::throwErrno(
        error, {"ioperm for " + hexAddress(address) + " refused",
                error == EPERM ? "CAP_SYS_RAWIO needed for direct access (run the program as root "
                                 "or give it that capability)"
                               : ""});
#else
    posix::throwErrno(ENOSYS, {"no direct I/O at " + hexAddress(address),
                               "this library has direct I/O on x86 processors only"});
#endif
}

#ifdef INPOUT32_HAVE_DIRECT_IO
// The kernel keeps I/O permissions per thread, and a thread only gets those its creator had when
// it was made: remember per thread what was granted. A forked child starts a new generation so
// that it asks again rather than trust what its parent was given.
std::atomic<unsigned> generation{0};

struct Grants {
    unsigned generation = 0;
    std::bitset<65536> addresses;
    std::bitset<65536> controls;  // those that are the control register of a parallel port
};
thread_local Grants grants;

// Grants address to this thread unless it has it already. Returns whether address is the control
// register of a parallel port, by the kernel's list at the time it was granted.
bool ensureGranted(std::uint16_t address, const std::string& procRoot) {
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1); });
        return true;
    }();
    (void)registered;
    const unsigned now = generation.load(std::memory_order_relaxed);
    if (grants.generation != now) {
        grants.addresses.reset();
        grants.controls.reset();
        grants.generation = now;
    }
    if (!grants.addresses.test(address)) {
        grants.controls.set(address,
                            isParallelPortControl(address, grantAddress(address, procRoot)));
        grants.addresses.set(address);
    }
    return grants.controls.test(address);
}
#endif

}  // namespace

bool isParallelPortRegister(std::uint16_t address, const std::vector<ParportInfo>& ports) {
    for (std::uint16_t base : kLegacyBases)
        if (registerOf(address, base) ||
            registerOf(address, static_cast<std::uint16_t>(base + kExtendedOffset)))
            return true;
    for (const ParportInfo& port : ports)
        if (registerOf(address, port.base) || registerOf(address, port.extendedBase)) return true;
    return false;
}

bool isParallelPortBase(std::uint16_t base, const std::vector<ParportInfo>& ports) {
    for (std::uint16_t legacy : kLegacyBases)
        if (base == legacy) return true;
    for (const ParportInfo& port : ports)
        if (base == port.base) return true;
    return false;
}

void requireParallelPortBase(std::uint16_t base, const std::vector<ParportInfo>& ports,
                             const std::string& what) {
    if (isParallelPortBase(base, ports)) return;
    const std::string bases = joined(reachableBases(ports, false), ", ", hexAddress);
    posix::throwErrno(
        EINVAL, {what + ": " + hexAddress(base) + " is not the base address of a parallel port",
                 "give one of " + bases + " (parport list shows the ports the kernel knows)"});
}

bool isParallelPortControl(std::uint16_t address, const std::vector<ParportInfo>& ports) {
    for (std::uint16_t base : kLegacyBases)
        if (address == base + 2) return true;
    for (const ParportInfo& port : ports)
        if (port.base != 0 && address == port.base + 2) return true;
    return false;
}

DirectPort::DirectPort(std::string procRoot) : procRoot_(std::move(procRoot)) {}

void DirectPort::grant(std::uint16_t address, const std::string& procRoot) {
    grantAddress(address, procRoot);
}

#ifdef INPOUT32_HAVE_DIRECT_IO

std::uint8_t DirectPort::read(std::uint16_t address) {
    ensureGranted(address, procRoot_);
    return ::inb(address);
}

void DirectPort::write(std::uint16_t address, std::uint8_t value) {
    // Whichever way led here (auto, direct, direct:BASE), the same rule for every port.
    if (ensureGranted(address, procRoot_)) value &= static_cast<std::uint8_t>(~kDataDirection);
    ::outb(value, address);
}

#else

std::uint8_t DirectPort::read(std::uint16_t address) {
    grant(address, procRoot_);
    return 0;
}

void DirectPort::write(std::uint16_t address, std::uint8_t) { grant(address, procRoot_); }

#endif

}  // namespace portlib
