// SPDX-License-Identifier: MIT
// parport list: the parallel ports the kernel lists, as people and scripts read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/parportinfo.h"

namespace parport {

struct PortReport {
    portlib::ParportInfo port;
    portlib::ParportState state;
    std::string device;       // the ppdev node, /dev/parportN
    bool mayOpen = false;     // whether this user may open device for reading and writing
    std::string problem;      // when not: the reason and what to do about it
    bool usedByAuto = false;  // the port that INPOUT32_DEVICE=auto sends 0x378 to 0x37A to
};

// Each port in PROC/sys/dev/parport with its node in devRoot. Throws std::system_error as
// portlib::listParports.
std::vector<PortReport> gatherPorts(const std::string& procRoot, const std::string& devRoot);

// The report for people: a few lines per port, then which port auto uses.
std::string listText(const std::vector<PortReport>& ports);

// The report for scripts: a JSON array with one object per port, its keys always the same:
// number, name, base, bases, device, may_open, problem, modes, held_by, auto, setting.
std::string listJson(const std::vector<PortReport>& ports);

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace parport
