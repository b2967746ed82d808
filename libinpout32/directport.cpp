#include "libinpout32/directport.h"

#include <pthread.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <system_error>

#include "libinpout32/parportinfo.h"
#include "posix/fd.h"

#ifdef INPOUT32_HAVE_DIRECT_IO
#include <sys/io.h>
#endif

namespace portlib {

namespace {

#ifdef INPOUT32_HAVE_DIRECT_IO
// The kernel keeps I/O permissions per thread, and a thread only gets those its creator had when
// it was made: remember per thread what was granted. A forked child starts a new generation so
// that it asks again rather than trust what its parent was given.
std::atomic<unsigned> generation{0};

struct Grants {
    unsigned generation = 0;
    std::bitset<65536> addresses;
};
thread_local Grants grants;

void ensureGranted(std::uint16_t address, const std::string& procRoot) {
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1); });
        return true;
    }();
    (void)registered;
    const unsigned now = generation.load(std::memory_order_relaxed);
    if (grants.generation != now) {
        grants.addresses.reset();
        grants.generation = now;
    }
    if (grants.addresses.test(address)) return;
    DirectPort::grant(address, procRoot);
    grants.addresses.set(address);
}
#endif

constexpr std::uint16_t kLegacyBases[] = {0x378, 0x278, 0x3BC};
// The extended (ECP) registers of a legacy port lie this far above its base.
constexpr std::uint16_t kExtendedOffset = 0x400;

bool registerOf(std::uint16_t address, std::uint16_t base) {
    return base != 0 && address >= base && address - base <= 2;
}

// Throws EACCES, naming what direct I/O reaches, unless address is a parallel port register.
void checkParallelPortRegister(std::uint16_t address, const std::string& procRoot) {
    std::vector<ParportInfo> ports;
    try {
        ports = listParports(procRoot);
    } catch (const std::system_error&) {
        // Unreadable: the legacy bases still count.
    }
    if (isParallelPortRegister(address, ports)) return;
    std::string reach;
    for (std::uint16_t base : kLegacyBases)
        for (std::uint16_t first : {base, static_cast<std::uint16_t>(base + kExtendedOffset)})
            reach +=
                hexAddress(first) + "-" + hexAddress(static_cast<std::uint16_t>(first + 2)) + ", ";
    for (const ParportInfo& port : ports)
        for (std::uint16_t first : {port.base, port.extendedBase})
            if (first != 0 && !isParallelPortRegister(first, {}))  // not a legacy one, named above
                reach += hexAddress(first) + "-" +
                         hexAddress(static_cast<std::uint16_t>(first + 2)) + ", ";
    reach.resize(reach.size() - 2);
    throw posix::SystemError(
        EACCES, "no direct I/O at " + hexAddress(address) +
                    ": it is not a register of a parallel port (direct I/O reaches " + reach +
                    " only)");
}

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
    std::string bases;
    for (std::uint16_t legacy : kLegacyBases) bases += hexAddress(legacy) + ", ";
    for (const ParportInfo& port : ports)
        if (!isParallelPortBase(port.base, {})) bases += hexAddress(port.base) + ", ";
    bases.resize(bases.size() - 2);
    posix::throwErrno(
        EINVAL, what + ": " + hexAddress(base) + " is not the base address of a parallel port",
        "give one of " + bases + " (parport list shows the ports the kernel knows)");
}

std::uint8_t directWriteValue(std::uint16_t address, std::uint8_t value,
                              std::optional<std::uint16_t> portBase) {
    for (std::uint16_t base : kLegacyBases)
        if (address == base + 2) return static_cast<std::uint8_t>(value & ~0x20);
    if (portBase && address == *portBase + 2) return static_cast<std::uint8_t>(value & ~0x20);
    return value;
}

DirectPort::DirectPort(std::string procRoot, std::optional<std::uint16_t> portBase)
    : procRoot_(std::move(procRoot)), portBase_(portBase) {}

#ifdef INPOUT32_HAVE_DIRECT_IO

void DirectPort::grant(std::uint16_t address, const std::string& procRoot) {
    checkParallelPortRegister(address, procRoot);
    if (::ioperm(address, 1, 1) == 0) return;
    const int error = errno;
    posix::throwErrno(error, "ioperm for " + hexAddress(address) + " refused",
                      error == EPERM
                          ? "CAP_SYS_RAWIO needed for direct access (run the program as root "
                            "or give it that capability)"
                          : "");
}

std::uint8_t DirectPort::read(std::uint16_t address) {
    ensureGranted(address, procRoot_);
    return ::inb(address);
}

void DirectPort::write(std::uint16_t address, std::uint8_t value) {
    ensureGranted(address, procRoot_);
    ::outb(directWriteValue(address, value, portBase_), address);
}

#else

void DirectPort::grant(std::uint16_t address, const std::string& procRoot) {
    checkParallelPortRegister(address, procRoot);
    posix::throwErrno(ENOSYS, "no direct I/O at " + hexAddress(address),
                      "this library has direct I/O on x86 processors only");
}

std::uint8_t DirectPort::read(std::uint16_t address) {
    grant(address, procRoot_);
    return 0;
}

void DirectPort::write(std::uint16_t address, std::uint8_t) { grant(address, procRoot_); }

#endif

}  // namespace portlib
