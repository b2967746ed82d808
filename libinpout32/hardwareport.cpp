#include "hardwareport.h"

#include <system_error>

#include "directport.h"
#include "fd.h"
#include "parportinfo.h"

namespace inpout32 {

namespace {

std::string portList(const std::vector<ParportInfo>& ports) {
    if (ports.empty())
        return "the kernel lists no parallel port: load its driver with sudo modprobe parport_pc";
    std::string text = "the kernel lists ";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) text += ", ";
        text += "parport" + std::to_string(ports[i].number) + " at " + hexAddress(ports[i].base);
    }
    return text;
}

}  // namespace

HardwarePort::HardwarePort(HardwareOptions options) : options_(std::move(options)) {
    if (!options_.openDirect)
        options_.openDirect = [procRoot = options_.ppdev.procRoot](
                                  std::uint16_t address) -> std::unique_ptr<Backend> {
            DirectPort::grant(address, procRoot);
            return std::make_unique<DirectPort>(procRoot);
        };
}

std::uint8_t HardwarePort::read(std::uint16_t address) { return route(address).read(address); }

void HardwarePort::write(std::uint16_t address, std::uint8_t value) {
    route(address).write(address, value);
}

Backend& HardwarePort::route(std::uint16_t address) {
    std::lock_guard lock(mutex_);
    if (const auto found = routes_.find(address); found != routes_.end()) return *found->second;

    std::string why;
    int error = ENODEV;
    if (options_.usePpdev) {
        try {
            const auto ports = listParports(options_.ppdev.procRoot);
            if (const auto port = findParport(address, ports)) {
                auto& slot = ppdev_[port->number];
                if (!slot)
                    slot = std::make_unique<PpdevPort>(
                        options_.devRoot + "/parport" + std::to_string(port->number),
                        options_.ppdev);
                return *(routes_[address] = slot.get());
            }
            why =
                "ppdev: no parallel port at " + hexAddress(address) + " (" + portList(ports) + ")";
        } catch (const std::system_error& e) {
            why = std::string("ppdev: ") + e.what();
            error = e.code().value();
        }
    }
    if (options_.useDirect) {
        try {
            direct_.push_back(options_.openDirect(address));
            return *(routes_[address] = direct_.back().get());
        } catch (const std::exception& e) {
            why += std::string(why.empty() ? "" : "; ") + "direct I/O: " + e.what();
        }
    }
    throw SystemError(error, "cannot reach I/O address " + hexAddress(address) + ": " + why +
                                 "; or use the simulated port with INPOUT32_DEVICE=sim");
}

}  // namespace inpout32
