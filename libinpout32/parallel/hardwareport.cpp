// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/hardwareport.h"

#include <system_error>

#include "libinpout32/parallel/directport.h"
#include "libinpout32/notice.h"
#include "libinpout32/parallel/parportinfo.h"
#include "libinpout32/parallel/portchoice.h"
#include "posix/error.h"

namespace portlib {

HardwarePort::HardwarePort(HardwareOptions options) : options_(std::move(options)) {
    if (!options_.openDirect)
        options_.openDirect = [procRoot = options_.ppdev.procRoot](
                                  std::uint16_t address) -> std::unique_ptr<Backend> {
            DirectPort::grant(address, procRoot);
            return std::make_unique<DirectPort>(procRoot);
        };
    if (!options_.notice) options_.notice = printNotice;
}

std::uint8_t HardwarePort::read(std::uint16_t address) {
    const Route to = route(address);
    return to.backend->read(to.address);
}

void HardwarePort::write(std::uint16_t address, std::uint8_t value) {
    const Route to = route(address);
    to.backend->write(to.address, value);
}

void HardwarePort::announce(const ParportInfo& port) {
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

    std::string why;     // each way tried, and why it failed
    int error = ENODEV;  // the ppdev attempt's
    std::optional<std::vector<ParportInfo>> ports;
    try {
        ports = listParports(options_.ppdev.procRoot);
    } catch (const std::system_error& e) {
        why = std::string("ppdev: ") + e.what();
        error = e.code().value();
    }
    const PortChoice choice =
        ports ? choosePort(address, *ports, options_.devRoot) : PortChoice{{}, address, {}, false};
    if (choice.usersChoice) throw posix::SystemError(ENODEV, choice.why);
    if (ports && !choice.port) why = "ppdev: " + choice.why;

    if (choice.port) {
        if (choice.target != address) announce(*choice.port);
        try {
            return routes_[address] = {&ppdevPort(*choice.port), choice.target};
        } catch (const std::system_error& e) {
            why = std::string("ppdev: ") + e.what();
            error = e.code().value();
        }
    }
    if (options_.useDirect) {
        try {
            direct_.push_back(options_.openDirect(choice.target));
            return routes_[address] = {direct_.back().get(), choice.target};
        } catch (const std::exception& e) {
            why += std::string(why.empty() ? "" : "; ") + "direct I/O: " + e.what();
        }
    }
    const std::string where =
        hexAddress(address) + (choice.target != address
                                   ? " (" + describePort(*choice.port, options_.devRoot) + ", at " +
                                         hexAddress(choice.target) + ")"
                                   : "");
    posix::throwErrno(error, {.what = "cannot reach I/O address " + where,
                              .remedy = "or use the simulated port with INPOUT32_DEVICE=sim",
                              .reason = why});
}

PpdevPort& HardwarePort::ppdevPort(const ParportInfo& port) {
    auto& slot = ppdev_[port.number];
    if (!slot)
        slot =
            std::make_unique<PpdevPort>(parportNode(port.number, options_.devRoot), options_.ppdev);
    return *slot;
}

}  // namespace portlib
