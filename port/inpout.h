// SPDX-License-Identifier: MIT
// The program's access to the I/O port: Inp32 and Out32 of the port library, bound by name at
// their first call (inpout32.dll on Windows, libinpout32.so elsewhere), and the fixed address of
// the data register of the first parallel port.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace inpout {

// The data register of the first parallel port.
inline constexpr std::int16_t kPuerto = 888;

// The port library's file name on this platform.
extern const char* const kLibraryFile;

// A port call that could not be made: the library or a function could not be bound, or the
// library could not reach the port. what() says what failed, why, and what the user can do.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where Inp32 and Out32 go: the port library, or a stand-in that a test installs.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    virtual std::int16_t inp(std::int16_t port) = 0;
    virtual void out(std::int16_t port, std::int16_t value) = 0;
};

// A port library loaded from file (a name the platform's loader searches for, or a path) at the
// first call of either function; each function is looked up by name at its own first call and
// stays bound as long as the object lives. Both calls throw PortError.
class Library final : public PortDriver {
public:
    explicit Library(std::string file);
    ~Library() override;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::int16_t inp(std::int16_t port) override;
    void out(std::int16_t port, std::int16_t value) override;

private:
    struct Impl;  // the loaded library and its bound functions, per platform

    std::string file_;
    std::unique_ptr<Impl> impl_;
};

// Sends Inp32 and Out32 to driver instead of the port library; nullptr restores the library.
// For tests, which record the calls.
void setDriver(PortDriver* driver);

// Reads the byte at I/O address port (0 to 255). Throws PortError.
std::int16_t Inp32(std::int16_t port);

// Writes value to I/O address port; only its low 8 bits reach an 8-bit register. Throws
// PortError.
void Out32(std::int16_t port, std::int16_t value);

}  // namespace inpout
