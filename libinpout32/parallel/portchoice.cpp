// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/portchoice.h"

#include "hexaddress.h"
#include "libinpout32/joined.h"

namespace portlib {

namespace {

// What the kernel lists, for a message that no port serves an address.
std::string portList(const std::vector<ParportInfo>& ports) {
    if (ports.empty())
        return "the kernel lists no parallel port: load its driver with sudo modprobe parport_pc";
    return "the kernel lists " + joined(ports, ", ", [](const ParportInfo& port) {
               return parportName(port.number) + " at " + hexAddress(port.base);
           });
}

// The ports to choose from when several serve none of the programs' addresses, each with the
// value that chooses it.
std::string choiceList(const std::vector<ParportInfo>& ports, const std::string& devRoot) {
    return joined(ports, "; ", [&](const ParportInfo& port) {
        return describePort(port, devRoot) +
               ", chosen with INPOUT32_DEVICE=ppdev:" + parportNode(port.number, devRoot);
    });
}

}  // namespace

bool isProgramAddress(std::uint16_t address) {
    return address >= kProgramBase && address - kProgramBase <= 2;
}

std::optional<std::uint16_t> servedAddress(std::uint16_t address, std::uint16_t base) {
    if (isProgramAddress(address)) return static_cast<std::uint16_t>(base + address - kProgramBase);
    if (address >= base && address - base <= 2) return address;
    return std::nullopt;
}

PortChoice choosePort(std::uint16_t address, const std::vector<ParportInfo>& ports,
                      const std::string& devRoot) {
    // The programs' addresses go to the port people mean even when it sits elsewhere.
    std::optional<ParportInfo> port =
        findParport(isProgramAddress(address) ? kProgramBase : address, ports);
    if (!port && isProgramAddress(address) && ports.size() == 1) port = ports.front();
    if (port) return {port, *servedAddress(address, port->base), {}, false};
    if (isProgramAddress(address) && ports.size() > 1)
        return {std::nullopt, address,
                "no parallel port at " + hexAddress(kProgramBase) + ", and the kernel lists " +
                    std::to_string(ports.size()) + ": " + choiceList(ports, devRoot) +
                    ". Choose one by setting INPOUT32_DEVICE to its value",
                true};
    return {std::nullopt, address,
            "no parallel port at " + hexAddress(address) + " (" + portList(ports) + ")", false};
}

}  // namespace portlib
