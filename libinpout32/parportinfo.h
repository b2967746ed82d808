// What the kernel's parallel port driver says about its ports, under /proc/sys/dev/parport.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inpout32 {

// The three registers of a port, at its base address and the two after it.
enum class Register { Data = 0, Status = 1, Control = 2 };

struct ParportInfo {
    int number = 0;          // N in parportN and /dev/parportN
    std::uint16_t base = 0;  // the data register's I/O address
    // The first of the port's extended (ECP) registers, the second number of base-addr; 0 when
    // the kernel gives none.
    std::uint16_t extendedBase = 0;

    // The register at address, if address is one of this port's three.
    std::optional<Register> registerAt(std::uint16_t address) const;
};

// Every port in PROC/sys/dev/parport, in the order of their numbers; none when that folder is
// missing (no parport driver loaded). Throws std::system_error naming the file when a port's
// base-addr cannot be read (its errno) or holds no address (EINVAL).
std::vector<ParportInfo> listParports(const std::string& procRoot);

// The port of number, or std::system_error as listParports (ENOENT when the kernel has none).
ParportInfo parportNumbered(int number, const std::string& procRoot);

// The port whose three registers include address, if any.
std::optional<ParportInfo> findParport(std::uint16_t address,
                                       const std::vector<ParportInfo>& ports);

// "0x378": how the library writes an I/O address or a register value in messages.
std::string hexAddress(std::uint16_t address);

}  // namespace inpout32
