// Direct I/O: the processor's IN and OUT instructions on addresses the kernel lets this process
// use (ioperm), for ports that no parport driver serves. Needs CAP_SYS_RAWIO and an x86
// processor.
#pragma once

#include <cstdint>
#include <optional>

#include "backend.h"

namespace inpout32 {

class DirectPort final : public Backend {
public:
    // portBase: the base of a parallel port beside the legacy ones whose control register
    // (portBase + 2) must not have its data-direction bit set either.
    explicit DirectPort(std::optional<std::uint16_t> portBase = std::nullopt)
        : portBase_(portBase) {}

    // Asks the kernel for address in the calling thread. Throws std::system_error: EPERM
    // naming CAP_SYS_RAWIO, ENOSYS where there is no direct I/O (not x86).
    static void grant(std::uint16_t address);

    // Grant the address if this thread has not had it yet, then IN or OUT. A write to the
    // control register of a legacy parallel port never sets its data-direction bit.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;

private:
    std::optional<std::uint16_t> portBase_;
};

// The value written to address: value, without the data-direction bit (0x20) at the control
// register (base + 2) of the legacy parallel port bases 0x378, 0x278 and 0x3BC, and of portBase.
std::uint8_t directWriteValue(std::uint16_t address, std::uint8_t value,
                              std::optional<std::uint16_t> portBase = std::nullopt);

}  // namespace inpout32
