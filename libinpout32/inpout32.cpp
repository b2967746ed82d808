// The entry points of libinpout32.so. The backend is chosen by INPOUT32_DEVICE and opened at the
// first call; a call that cannot reach it leaves the reason for Inpout32Error. No exception ever
// leaves the library.
#include "inpout32.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "device.h"
#include "directport.h"
#include "hardwareport.h"
#include "parportinfo.h"
#include "ppdevport.h"
#include "remappedport.h"
#include "simport.h"

#define INPOUT32_EXPORT extern "C" __attribute__((visibility("default")))

namespace inpout32 {
namespace {

std::mutex openMutex;
std::unique_ptr<Backend> opened;
std::atomic<Backend*> ready{nullptr};

thread_local std::string lastError;
thread_local bool lastFailed = false;

std::unique_ptr<Backend> makeBackend(const Device& device) {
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
            if (device.base) {
                const std::string name = "INPOUT32_DEVICE=direct:" + hexAddress(*device.base);
                requireParallelPortBase(*device.base, listParports("/proc"), name);
                return std::make_unique<RemappedPort>(
                    std::make_unique<DirectPort>("/proc", *device.base), *device.base, name);
            }
            return std::make_unique<DirectPort>();
        case Device::Kind::Auto:
            break;
    }
    return std::make_unique<HardwarePort>();
}

Backend& backend() {
    if (Backend* b = ready.load(std::memory_order_acquire)) return *b;
    std::lock_guard lock(openMutex);
    if (!opened) {
        opened = makeBackend(parseDevice(std::getenv("INPOUT32_DEVICE")));
        ready.store(opened.get(), std::memory_order_release);
    }
    return *opened;
}

void succeeded() { lastFailed = false; }

void failed(const char* reason) {
    try {
        lastError = reason;
    } catch (...) {
        lastError.clear();  // out of memory: an empty reason still reports the failure
    }
    lastFailed = true;
}

}  // namespace
}  // namespace inpout32

using namespace inpout32;

INPOUT32_EXPORT short Inp32(short port) {
    try {
        const std::uint8_t value = backend().read(static_cast<std::uint16_t>(port));
        succeeded();
        return value;
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unexpected failure in libinpout32");
    }
    return 0;
}

INPOUT32_EXPORT void Out32(short port, short value) {
    try {
        backend().write(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value & 0xFF));
        succeeded();
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unexpected failure in libinpout32");
    }
}

INPOUT32_EXPORT const char* Inpout32Error(void) { return lastFailed ? lastError.c_str() : nullptr; }
