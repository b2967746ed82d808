#include "directport.h"

#include <pthread.h>

#include <atomic>
#include <bitset>
#include <cerrno>

#include "fd.h"
#include "parportinfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define INPOUT32_HAVE_DIRECT_IO 1
#endif

namespace inpout32 {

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

void ensureGranted(std::uint16_t address) {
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
    DirectPort::grant(address);
    grants.addresses.set(address);
}
#endif

}  // namespace

std::uint8_t directWriteValue(std::uint16_t address, std::uint8_t value,
                              std::optional<std::uint16_t> portBase) {
    for (std::uint16_t base : {0x378, 0x278, 0x3BC})
        if (address == base + 2) return static_cast<std::uint8_t>(value & ~0x20);
    if (portBase && address == *portBase + 2) return static_cast<std::uint8_t>(value & ~0x20);
    return value;
}

#ifdef INPOUT32_HAVE_DIRECT_IO

void DirectPort::grant(std::uint16_t address) {
    if (::ioperm(address, 1, 1) == 0) return;
    const int error = errno;
    throwErrno(error, "ioperm for " + hexAddress(address) + " refused",
               error == EPERM ? "CAP_SYS_RAWIO needed for direct access (run the program as root "
                                "or give it that capability)"
                              : "");
}

std::uint8_t DirectPort::read(std::uint16_t address) {
    ensureGranted(address);
    return ::inb(address);
}

void DirectPort::write(std::uint16_t address, std::uint8_t value) {
    ensureGranted(address);
    ::outb(directWriteValue(address, value, portBase_), address);
}

#else

void DirectPort::grant(std::uint16_t address) {
    throwErrno(ENOSYS, "no direct I/O at " + hexAddress(address),
               "this library has direct I/O on x86 processors only");
}

std::uint8_t DirectPort::read(std::uint16_t address) {
    grant(address);
    return 0;
}

void DirectPort::write(std::uint16_t address, std::uint8_t) { grant(address); }

#endif

}  // namespace inpout32
