// SPDX-License-Identifier: MIT
// Which of the kernel's parallel ports INPOUT32_DEVICE=auto sends an address to, and where on it:
// plain logic over the list listParports gives, no file is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libinpout32/parallel/parportinfo.h"

namespace portlib {

// Whether address is one of the programs' three registers, 0x378 to 0x37A.
bool isProgramAddress(std::uint16_t address);

// Where address goes on a port at base that serves the programs: the programs' registers
// (0x378 to 0x37A) and the port's own (base to base+2) reach its data, status and control
// registers. Nothing for any other address.
std::optional<std::uint16_t> servedAddress(std::uint16_t address, std::uint16_t base);

// The port that serves an address through ppdev and the address asked there, or why no port
// does: the one way the choice says it failed.
struct PortChoice {
    std::optional<ParportInfo> port;  // none: no port serves the address
    std::uint16_t target = 0;         // where the port is asked; the address itself without a port
    // Without a port, why, a failure of ENODEV: "no parallel port at 0x3bc (the kernel ...)";
    // for the programs' addresses with several ports and none at 0x378, each port with the
    // INPOUT32_DEVICE value that chooses it.
    std::string why;
    // Without a port: the choice is the user's (several ports, none at 0x378), so no other way to
    // the port (direct I/O) may be tried.
    bool usersChoice = false;
};

// The choice for address among ports, their device nodes in devRoot. The programs' addresses go
// to the port at 0x378, else to the only one the kernel lists, at its own registers
// (servedAddress); with several and none at 0x378 the choice is the user's. Any other address goes
// to the port whose registers include it.
PortChoice choosePort(std::uint16_t address, const std::vector<ParportInfo>& ports,
                      const std::string& devRoot);

}  // namespace portlib
