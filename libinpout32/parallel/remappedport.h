// SPDX-License-Identifier: MIT
// A port chosen to serve the programs: the programs' addresses 0x378 to 0x37A reach its data,
// status and control registers, wherever it sits, and so do its own three addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libinpout32/backend.h"

namespace portlib {

class RemappedPort final : public Backend {
public:
    // port reaches the I/O space at its real addresses; base is the chosen port's base there;
    // name is how messages call the choice ("INPOUT32_DEVICE=ppdev:/dev/parport1").
    RemappedPort(std::unique_ptr<Backend> port, std::uint16_t base, std::string name);

    // Both throw std::system_error (EINVAL) for an address that is neither the programs' nor
    // the port's, then the errors of port.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    Keeping keeping() const override { return {Keeping::Way::Reopen}; }

private:
    std::uint16_t target(std::uint16_t address) const;

    std::unique_ptr<Backend> port_;
    std::uint16_t base_;
    std::string name_;
};

}  // namespace portlib
