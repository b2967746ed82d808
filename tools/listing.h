// SPDX-License-Identifier: MIT
// parport list: the parallel ports the kernel lists, as people and scripts read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/ports.h"

namespace parport {

// The report for people: a few lines per port, then which port auto uses.
std::string listText(const std::vector<portlib::PortReport>& ports);

// The report for scripts: a JSON array with one object per port, its keys always the same:
// number, name, base, bases, device, may_open, problem, modes, held_by, auto, setting.
std::string listJson(const std::vector<portlib::PortReport>& ports);

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace parport
