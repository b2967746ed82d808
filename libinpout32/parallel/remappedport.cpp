// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/remappedport.h"

#include <cerrno>

#include "libinpout32/parallel/portchoice.h"
#include "posix/error.h"

namespace portlib {

RemappedPort::RemappedPort(std::unique_ptr<Backend> port, std::uint16_t base, std::string name)
    : port_(std::move(port)), base_(base), name_(std::move(name)) {}

std::uint16_t RemappedPort::target(std::uint16_t address) const {
    if (const auto served = servedAddress(address, base_)) return *served;
    const auto range = [](std::uint16_t first) {
        return hexAddress(first) + " to " + hexAddress(static_cast<std::uint16_t>(first + 2));
    };
    posix::throwErrno(
        EINVAL,
        {name_ + " serves I/O addresses " + range(kProgramBase) +
             (base_ == kProgramBase ? "" : " and " + range(base_)) + ", not " + hexAddress(address),
         "choose another port with INPOUT32_DEVICE, or auto to find the port"});
}

std::uint8_t RemappedPort::read(std::uint16_t address) { return port_->read(target(address)); }

void RemappedPort::write(std::uint16_t address, std::uint8_t value) {
    port_->write(target(address), value);
}

}  // namespace portlib
