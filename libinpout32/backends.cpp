// SPDX-License-Identifier: MIT
// The Linux backends, as INPOUT32_DEVICE chooses them: one opener per kind of device.
#include <cstdlib>
#include <stdexcept>

#include "libinpout32/backend.h"
#include "libinpout32/device.h"
#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpiowiring.h"
#include "libinpout32/parallel/directport.h"
#if PORTLIB_HAS_GPIO
#include "libinpout32/gpio/gpioport.h"
#endif
#include "libinpout32/link/sshtarget.h"
#include "libinpout32/parallel/hardwareport.h"
#include "libinpout32/parallel/parportinfo.h"
#include "libinpout32/parallel/ppdevport.h"
#include "libinpout32/parallel/remappedport.h"
#include "libinpout32/sim/simport.h"

namespace portlib {

namespace {

// sim, sim:PATH.
std::unique_ptr<Backend> openSim(const Device& device) {
    if (device.path.empty()) return defaultSimPort();
    return std::make_unique<SimPort>(device.path);
}

// ppdev:PATH: the named port serves the programs' addresses wherever it sits. ppdev: each
// address through the port that has it, never through direct I/O.
std::unique_ptr<Backend> openPpdev(const Device& device) {
    if (device.path.empty()) {
        HardwareOptions ppdevOnly;
        ppdevOnly.useDirect = false;
        return std::make_unique<HardwarePort>(std::move(ppdevOnly));
    }
    auto port = std::make_unique<PpdevPort>(device.path);
    const std::uint16_t base = port->port().base;
    return std::make_unique<RemappedPort>(std::move(port), base,
                                          "INPOUT32_DEVICE=ppdev:" + device.path);
}

// direct: at the addresses asked. direct:BASE: the port at BASE serves the programs' addresses,
// once BASE is known to be a parallel port's. setting is INPOUT32_DEVICE as it was given.
std::unique_ptr<Backend> openDirect(const Device& device, const std::string& setting) {
    if (!kDirectIo)
        throw std::invalid_argument(
            "INPOUT32_DEVICE=" + setting +
            " needs direct I/O, which only x86 processors have; on this one use auto or ppdev "
            "(the kernel's parallel port driver), or sim (the simulated port)");
    if (!device.base) return std::make_unique<DirectPort>();
    const std::string name = "INPOUT32_DEVICE=direct:" + hexAddress(*device.base);
    requireParallelPortBase(*device.base, listParports("/proc"), name);
    return std::make_unique<RemappedPort>(std::make_unique<DirectPort>(), *device.base, name);
}

}  // namespace

std::unique_ptr<Backend> openBackend() { return openBackend(std::getenv("INPOUT32_DEVICE")); }

std::unique_ptr<Backend> openBackend(const char* setting) {
    const Device device = parseDevice(setting);
    switch (device.kind) {
        case Device::Kind::Sim:
            return openSim(device);
        case Device::Kind::Ppdev:
            return openPpdev(device);
        case Device::Kind::Direct:
            return openDirect(device, setting);
        case Device::Kind::Gpio:
            // Only when named: lines on a board may be wired to anything.
#if PORTLIB_HAS_GPIO
            return std::make_unique<GpioPort>(device.gpio);
#else
            refuseMissingGpio("INPOUT32_DEVICE=" + gpioSetting(device.gpio));
#endif
        case Device::Kind::Ssh:
            return openSshPort(device.path, std::getenv("INPOUT32_SSH_COMMAND"));
        case Device::Kind::Auto:
            break;
    }
    // auto: each address through ppdev, else direct I/O where the processor has it.
    return std::make_unique<HardwarePort>();
}

}  // namespace portlib
