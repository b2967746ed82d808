// SPDX-License-Identifier: MIT
// What every way of reaching the I/O space offers the library's entry points.
#pragma once

#include <cstdint>
#include <memory>

namespace portlib {

class Backend {
public:
    virtual ~Backend() = default;
    // Both throw std::system_error (or std::runtime_error) with a message fit for the user.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
};

// The backend that INPOUT32_DEVICE names on this platform, opened. Throws what the backends and
// the parsing of INPOUT32_DEVICE throw, and std::invalid_argument for a backend this platform
// does not have (direct I/O off x86; ppdev and direct I/O on Windows).
std::unique_ptr<Backend> openBackend();

}  // namespace portlib
