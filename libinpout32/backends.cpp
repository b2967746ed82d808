// The Linux backends, as INPOUT32_DEVICE chooses them.
#include <cstdlib>

#include "backend.h"
#include "device.h"
#include "directport.h"
#include "hardwareport.h"
#include "ppdevport.h"
#include "simport.h"

namespace inpout32 {

std::unique_ptr<Backend> openBackend() {
    const Device device = parseDevice(std::getenv("INPOUT32_DEVICE"));
    switch (device.kind) {
        case Device::Kind::Sim:
            return std::make_unique<SimPort>(device.path.empty() ? defaultSimPath() : device.path);
        case Device::Kind::Ppdev:
            if (!device.path.empty()) return std::make_unique<PpdevPort>(device.path);
            {
                HardwareOptions ppdevOnly;
                ppdevOnly.useDirect = false;
                return std::make_unique<HardwarePort>(std::move(ppdevOnly));
            }
        case Device::Kind::Direct:
            return std::make_unique<DirectPort>();
        case Device::Kind::Auto:
            break;
    }
    return std::make_unique<HardwarePort>();
}

}  // namespace inpout32
