// SPDX-License-Identifier: MIT
// What every way of reaching the I/O space offers the library's entry points.
//
// A backend is a class deriving from Backend whose failures are std::system_errors thrown through
// posix::throwErrno (posix/error.h), saying what was being done, why, and what the user can do;
// what the user should know that is no failure goes through printNotice (notice.h). It is chosen
// by a Device::Kind, spelled in INPOUT32_DEVICE as parseDevice (device.h) reads it, and opened by
// its case in openBackend (backends.cpp; backends_windows.cpp on Windows).
#pragma once

#include <cstdint>
#include <memory>

namespace portlib {

// Who zeroes the register a program drove when the program vanishes without its goodbye (a
// kill, a crash, an _exit): the library asks its backend once, when it opens it (inpout32.cpp).
struct Keeping {
    enum class Way {
        SimFile,  // the keeper (keeper/keeperlink.h) writes 0 through the simulated port's file, fd
        Reopen,   // the keeper opens the same INPOUT32_DEVICE value again and writes 0 at 0x378
        Own,      // the backend has a keeper of its own: the GPIO holder, the link's far side
        Unkept,   // nobody: a test's stand-in
    };
    Way way;
    int fd = -1;  // SimFile: the descriptor the backend writes through, lent to the keeper
#ifdef _WIN32
    void* handle = nullptr;  // SimFile on Windows: the file's handle, lent to the keeper
#endif
};

class Backend {
public:
    virtual ~Backend() = default;
    // Both throw std::system_error (or std::runtime_error) with a message fit for the user.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // How this backend's register is kept when the program vanishes.
    virtual Keeping keeping() const = 0;
};

// The backend that INPOUT32_DEVICE names on this platform, opened. Throws what the backends and
// the parsing of INPOUT32_DEVICE throw, and std::invalid_argument for a backend this platform
// does not have (direct I/O off x86; ppdev and direct I/O on Windows).
std::unique_ptr<Backend> openBackend();
// The same for the value setting (null: unset) instead of INPOUT32_DEVICE's.
std::unique_ptr<Backend> openBackend(const char* setting);

}  // namespace portlib
