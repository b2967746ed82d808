// SPDX-License-Identifier: MIT
// What the kernel's parallel port driver says about its ports, under /proc/sys/dev/parport.
// Which of them serves an address is portchoice.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hexaddress.h"

namespace portlib {

// The three registers of a port, at its base address and the two after it.
enum class Register { Data = 0, Status = 1, Control = 2 };

// The base address the programs use, whatever port serves it: the first legacy port's.
inline constexpr std::uint16_t kProgramBase = 0x378;

struct ParportInfo {
    int number = 0;          // N in parportN and /dev/parportN
    std::uint16_t base = 0;  // the data register's I/O address
    // The first of the port's extended (ECP) registers, the second number of base-addr; 0 when
    // the kernel gives none.
    std::uint16_t extendedBase = 0;

    // The register at address, if address is one of this port's three.
    std::optional<Register> registerAt(std::uint16_t address) const;
};

// What the kernel tells people about a port, as it says it.
struct ParportState {
    std::vector<std::string> modes;  // "PCSPP", "TRISTATE", "EPP" ...; none when not given
    std::string holder;              // the device that holds the port now; empty when none
};

// Where a port is found, each path from its root so that tests can give a folder of their own:
// "parportN", the port's name as the kernel and messages give it; DEV/parportN, its device node
// (devRoot "/dev"); PROC/sys/dev/parport/parportN, what the kernel says about it (procRoot
// "/proc").
std::string parportName(int number);
std::string parportNode(int number, const std::string& devRoot);
std::string parportProcFolder(int number, const std::string& procRoot);

// Every port in PROC/sys/dev/parport, in the order of their numbers; none when that folder is
// missing (no parport driver loaded). Throws std::system_error naming the file when a port's
// base-addr cannot be read (its errno) or holds no address (EINVAL).
std::vector<ParportInfo> listParports(const std::string& procRoot);

// The port of number, or std::system_error as listParports (ENOENT when the kernel has none).
ParportInfo parportNumbered(int number, const std::string& procRoot);

// The modes and holder of port number from PROC/sys/dev/parport/parportN; what cannot be read
// stays empty.
ParportState parportState(int number, const std::string& procRoot);

// The holder named by the text of a port's devices/active file; empty for "none".
std::string activeHolder(std::string_view text);

// The port whose three registers include address, if any.
std::optional<ParportInfo> findParport(std::uint16_t address,
                                       const std::vector<ParportInfo>& ports);

// "parport1 at 0xd010 (/dev/parport1)": a port as messages name it.
std::string describePort(const ParportInfo& port, const std::string& devRoot);

}  // namespace portlib
