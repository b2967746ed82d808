// SPDX-License-Identifier: MIT
// The parallel ports the kernel lists, as a program shows them to people: what the kernel says
// about each, its device node, whether this user may open it (and what to do when not), and
// whether INPOUT32_DEVICE=auto uses it. The port library's one interface for listing ports, which
// the parport tool uses; the backends behind it stay the library's own. Only reads: it opens no
// device and claims no port.
#pragma once

#include <string>
#include <vector>

#include "libinpout32/parportinfo.h"

namespace portlib {

struct PortReport {
    ParportInfo port;
    ParportState state;
    std::string device;       // the ppdev node, /dev/parportN
    bool mayOpen = false;     // whether this user may open device for reading and writing
    std::string problem;      // when not: the reason and what to do about it
    bool usedByAuto = false;  // the port that INPOUT32_DEVICE=auto sends 0x378 to 0x37A to
};

// Each port in PROC/sys/dev/parport with its node in devRoot. Throws std::system_error as
// listParports.
std::vector<PortReport> listPorts(const std::string& procRoot, const std::string& devRoot);

}  // namespace portlib
