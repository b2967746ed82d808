// SPDX-License-Identifier: MIT
// The real port as INPOUT32_DEVICE=auto reaches it: each address through the ppdev device of the
// parallel port that has it, or else through direct I/O. The programs' addresses 0x378 to 0x37A
// go to the port at 0x378, or, when the kernel lists no port there, to the only one it lists.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/parallel/directport.h"
#include "libinpout32/parallel/ppdevport.h"

namespace portlib {

struct HardwareOptions {
    // Whether direct I/O serves what ppdev cannot: by default where the processor has it.
    bool useDirect = kDirectIo;
    std::string devRoot = "/dev";
    PpdevOptions ppdev;
    // Opens direct I/O at an address or throws why it cannot; by default a DirectPort granted
    // that address.
    std::function<std::unique_ptr<Backend>(std::uint16_t address)> openDirect;
    // Told once which port serves the programs' addresses when it is not the one at 0x378; by
    // default the text goes to standard error.
    std::function<void(const std::string&)> notice;
};

class HardwarePort final : public Backend {
public:
    explicit HardwarePort(HardwareOptions options = {});

    // Both throw, for an address that neither way reaches, one std::system_error saying what was
    // tried and why each failed (the errno of the ppdev attempt, ENODEV when there was no port);
    // for the programs' addresses with several ports and none at 0x378, the ports to choose
    // from (ENODEV); then the errors of the backend that serves the address.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    Keeping keeping() const override { return {Keeping::Way::Reopen}; }

private:
    struct Route {
        Backend* backend;
        std::uint16_t address;  // where the backend is asked
    };
    // Where address goes, found at its first access and kept: the choice of port (choosePort),
    // then its ppdev device opened, else direct I/O; throws the error that says what was tried.
    Route route(std::uint16_t address);
    void announce(const ParportInfo& port);
    // The ppdev backend of port, opened at its first use.
    PpdevPort& ppdevPort(const ParportInfo& port);

    HardwareOptions options_;
    std::mutex mutex_;
    bool announced_ = false;
    std::map<std::uint16_t, Route> routes_;
    std::map<int, std::unique_ptr<PpdevPort>> ppdev_;
    std::vector<std::unique_ptr<Backend>> direct_;
};

}  // namespace portlib
