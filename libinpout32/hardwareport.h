// The real port as INPOUT32_DEVICE=auto reaches it: each address through the ppdev device of the
// parallel port that has it, or else through direct I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "ppdevport.h"

namespace inpout32 {

struct HardwareOptions {
    bool usePpdev = true;
    bool useDirect = true;
    std::string devRoot = "/dev";
    PpdevOptions ppdev;
    // Opens direct I/O at an address or throws why it cannot; by default a DirectPort granted
    // that address.
    std::function<std::unique_ptr<Backend>(std::uint16_t)> openDirect;
};

class HardwarePort final : public Backend {
public:
    explicit HardwarePort(HardwareOptions options = {});

    // Both throw, for an address that neither way reaches, one std::system_error saying what was
    // tried and why each failed (the errno of the ppdev attempt, ENODEV when there was no port);
    // then the errors of the backend that serves the address.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;

private:
    Backend& route(std::uint16_t address);

    HardwareOptions options_;
    std::mutex mutex_;
    std::map<std::uint16_t, Backend*> routes_;
    std::map<int, std::unique_ptr<PpdevPort>> ppdev_;
    std::vector<std::unique_ptr<Backend>> direct_;
};

}  // namespace inpout32
