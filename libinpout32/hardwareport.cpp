// SPDX-License-Identifier: MIT
#include "libinpout32/hardwareport.h"

#include <cstdio>
#include <system_error>

#include "libinpout32/directport.h"
#include "libinpout32/parportinfo.h"
#include "posix/fd.h"

namespace portlib {

namespace {

// Routes each I/O address to the backend that can reach it, once, and remembers the answer. The
// first read or write of an address lists the kernel's ports, picks one, opens its ppdev device
// and falls back to direct I/O; later calls find the stored route. Failures are not stored, so the
// next call to that address tries again. The route points into ppdev_ and direct_, which own the
// backends and never drop one here.
std::string portList(const std::vector<ParportInfo>& ports) {
    if (ports.empty())
        return "the kernel lists no parallel port: load its driver with sudo modprobe parport_pc";
    std::string text = "the kernel lists ";
    // Ports 0 at 0x378 and 1 at 0x278 give "the kernel lists parport0 at 0x378, parport1 at
    // 0x278".
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) text += ", ";
        text += "parport" + std::to_string(ports[i].number) + " at " + hexAddress(ports[i].base);
    }
    return text;
}

}  // namespace

HardwarePort::HardwarePort(HardwareOptions options) : options_(std::move(options)) {
    // The default captures its own copy of procRoot, so it does not depend on this object. Access
    // is granted before the DirectPort is built, and a throw from either step reaches route() as
    // the reason.
    if (!options_.openDirect)
        options_.openDirect = [procRoot = options_.ppdev.procRoot](
                                  std::uint16_t address) -> std::unique_ptr<Backend> {
            DirectPort::grant(address, procRoot);
            return std::make_unique<DirectPort>(procRoot);
        };
    if (!options_.notice)
        options_.notice = [](const std::string& text) {
            std::fprintf(stderr, "libinpout32: %s\n", text.c_str());
        };
}

std::uint8_t HardwarePort::read(std::uint16_t address) {
    // route() has released mutex_ by the time the backend is used, so a slow transfer does not
    // hold up the routing of other calls.
    const Route to = route(address);
    return to.backend->read(to.address);
}

void HardwarePort::write(std::uint16_t address, std::uint8_t value) {
    const Route to = route(address);
    to.backend->write(to.address, value);
}

void HardwarePort::announce(const ParportInfo& port) {
    // Runs with mutex_ held by route(), so the flag needs no lock of its own, and a notice
    // callback that used this port would deadlock.
    if (announced_) return;
    announced_ = true;
    options_.notice("no parallel port at " + hexAddress(kProgramBase) +
                    "; using the only one the kernel lists, " +
                    describePort(port, options_.devRoot) + ", for I/O addresses " +
                    hexAddress(kProgramBase) + " to " +
                    hexAddress(static_cast<std::uint16_t>(kProgramBase + 2)) +
                    ". To choose a port, set INPOUT32_DEVICE=ppdev:" + options_.devRoot +
                    "/parportN (parport list shows the ports)");
}

HardwarePort::Route HardwarePort::route(std::uint16_t address) {
    std::lock_guard lock(mutex_);
    if (const auto found = routes_.find(address); found != routes_.end()) return found->second;

    std::string why;
    // Stays ENODEV when the list was read but has no matching port; a failed ppdev attempt
    // replaces it.
    int error = ENODEV;
    std::vector<ParportInfo> ports;
    bool listed = false;
    try {
        ports = listParports(options_.ppdev.procRoot);
        listed = true;
    } catch (const std::system_error& e) {
        why = std::string("ppdev: ") + e.what();
        error = e.code().value();
    }
    std::optional<ParportInfo> port;
    if (listed) {
        // The programs' addresses go to the port people mean even when it sits elsewhere; with
        // several ports and none at 0x378 the choice is the user's, and this throws.
        port = isProgramAddress(address) ? chooseProgramPort(ports, options_.devRoot)
                                         : findParport(address, ports);
        if (!port)
            why =
                "ppdev: no parallel port at " + hexAddress(address) + " (" + portList(ports) + ")";
    }
    const std::uint16_t target = port ? *servedAddress(address, port->base) : address;
    if (port && target != address) announce(*port);

    if (port) {
        try {
            // One device serves all addresses of its port. If opening throws, the slot stays empty
            // and a later call opens it afresh.
            auto& slot = ppdev_[port->number];
            if (!slot)
                slot = std::make_unique<PpdevPort>(
                    options_.devRoot + "/parport" + std::to_string(port->number), options_.ppdev);
            return routes_[address] = {slot.get(), target};
        } catch (const std::system_error& e) {
            why = std::string("ppdev: ") + e.what();
            error = e.code().value();
        }
    }
    if (options_.useDirect) {
        try {
            direct_.push_back(options_.openDirect(target));
            return routes_[address] = {direct_.back().get(), target};
        } catch (const std::exception& e) {
            // Appended after the ppdev reason, while error keeps the code of the ppdev attempt.
            why += std::string(why.empty() ? "" : "; ") + "direct I/O: " + e.what();
        }
    }
    const std::string where =
        hexAddress(address) + (target != address ? " (" + describePort(*port, options_.devRoot) +
                                                       ", at " + hexAddress(target) + ")"
                                                 : "");
    throw posix::SystemError(error, "cannot reach I/O address " + where + ": " + why +
                                        "; or use the simulated port with INPOUT32_DEVICE=sim");
}

}  // namespace portlib
