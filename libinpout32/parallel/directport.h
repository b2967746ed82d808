// SPDX-License-Identifier: MIT
// Direct I/O: the processor's IN and OUT instructions on addresses the kernel lets this process
// use (ioperm), for ports that no parport driver serves. Needs CAP_SYS_RAWIO and an x86
// processor. Only the registers of parallel ports are ever asked for: a program given
// CAP_SYS_RAWIO for its port must not hand its users the rest of the I/O space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/parallel/parportinfo.h"

// Direct I/O exists on x86 processors only. Elsewhere INPOUT32_DEVICE=direct is refused and auto
// reaches the port through ppdev alone.
#if defined(__x86_64__) || defined(__i386__)
#define INPOUT32_HAVE_DIRECT_IO 1
#endif

namespace portlib {

#ifdef INPOUT32_HAVE_DIRECT_IO
inline constexpr bool kDirectIo = true;
#else
inline constexpr bool kDirectIo = false;
#endif

// Whether address is a register of a parallel port: one of the three at a legacy base (0x378,
// 0x278, 0x3BC) or the three extended (ECP) ones 0x400 above it, or one of the three at a base or
// an extended base of ports (what the kernel lists).
bool isParallelPortRegister(std::uint16_t address, const std::vector<ParportInfo>& ports);

// Whether base is the base address of a parallel port: a legacy one (0x378, 0x278, 0x3BC) or
// one of ports.
bool isParallelPortBase(std::uint16_t base, const std::vector<ParportInfo>& ports);

// Throws std::system_error (EINVAL) naming the parallel port bases when base is not one; what
// names the setting that asked for it.
void requireParallelPortBase(std::uint16_t base, const std::vector<ParportInfo>& ports,
                             const std::string& what);

// Whether address is the control register (base + 2) of a parallel port: of a legacy one (0x37A,
// 0x27A, 0x3BE) or of one of ports. Direct I/O never sets its data-direction bit (0x20).
bool isParallelPortControl(std::uint16_t address, const std::vector<ParportInfo>& ports);

class DirectPort final : public Backend {
public:
    // Direct I/O to the parallel port registers of the legacy bases and of the ports listed in
    // PROC/sys/dev/parport.
    explicit DirectPort(std::string procRoot = "/proc");

    // Asks the kernel for address in the calling thread. Throws std::system_error: EACCES for an
    // address that is not a parallel port register (nothing is asked of the kernel then), EPERM
    // naming CAP_SYS_RAWIO, ENOSYS where there is no direct I/O (not x86).
    static void grant(std::uint16_t address, const std::string& procRoot = "/proc");

    // Grant the address if this thread has not had it yet, then IN or OUT. A write to the
    // control register of a parallel port (isParallelPortControl, with the ports the kernel
    // listed when the address was granted) never sets its data-direction bit.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    Keeping keeping() const override { return {Keeping::Way::Reopen}; }

private:
    std::string procRoot_;
};

}  // namespace portlib
