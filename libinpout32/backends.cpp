// SPDX-License-Identifier: MIT
// The Linux backends, as INPOUT32_DEVICE chooses them.
#include <cstdlib>
#include <stdexcept>

#include "libinpout32/backend.h"
#include "libinpout32/device.h"
#include "libinpout32/directport.h"
#include "libinpout32/hardwareport.h"
#include "libinpout32/parportinfo.h"
#include "libinpout32/ppdevport.h"
#include "libinpout32/remappedport.h"
#include "libinpout32/simport.h"

namespace portlib {

std::unique_ptr<Backend> openBackend() {
    const char* setting = std::getenv("INPOUT32_DEVICE");
    const Device device = parseDevice(setting);
    switch (device.kind) {
        case Device::Kind::Sim:
            return std::make_unique<SimPort>(device.path.empty() ? defaultSimPath() : device.path);
        case Device::Kind::Ppdev:
            if (!device.path.empty()) {
                // The named port serves the programs' addresses wherever it sits.
                auto port = std::make_unique<PpdevPort>(device.path);
                const std::uint16_t base = port->port().base;
                return std::make_unique<RemappedPort>(std::move(port), base,
                                                      "INPOUT32_DEVICE=ppdev:" + device.path);
            }
            {
                HardwareOptions ppdevOnly;
                ppdevOnly.useDirect = false;
                return std::make_unique<HardwarePort>(std::move(ppdevOnly));
            }
        case Device::Kind::Direct:
            if (!kDirectIo)
                throw std::invalid_argument(
                    "INPOUT32_DEVICE=" + std::string(setting) +
                    " needs direct I/O, which only x86 processors have; on this one use auto or "
                    "ppdev (the kernel's parallel port driver), or sim (the simulated port)");
            if (device.base) {
                const std::string name = "INPOUT32_DEVICE=direct:" + hexAddress(*device.base);
                requireParallelPortBase(*device.base, listParports("/proc"), name);
                return std::make_unique<RemappedPort>(std::make_unique<DirectPort>(), *device.base,
                                                      name);
            }
            return std::make_unique<DirectPort>();
        case Device::Kind::Auto:
            break;
    }
    return std::make_unique<HardwarePort>();
}

}  // namespace portlib
