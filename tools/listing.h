// SPDX-License-Identifier: MIT
// parport list: the parallel ports and the GPIO chips the kernel lists, as people and scripts
// read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/ports.h"

namespace parport {

// The report for people: a few lines per port, then which port auto uses; then a few lines per
// GPIO chip; then a line for each holder that did not answer as one; with no port and no chip, a
// line that says so and how to load the drivers.
std::string listText(const std::vector<portlib::PortReport>& ports,
                     const std::vector<portlib::GpioChipReport>& chips = {},
                     const std::vector<portlib::UnansweredHolder>& unanswered = {});

// The report for scripts: a JSON object {"parports": [...], "gpio_chips": [...]}, one object per
// port with always the keys number, name, base, bases, device, may_open, problem, modes, held_by,
// auto, setting; one per chip with always the keys name, device, may_open, problem, label, lines,
// line_names, held_by, holders, setting. When a holder did not answer as one, a third key
// "unanswered_holders": [{"socket": ..., "problem": ...}, ...].
std::string listJson(const std::vector<portlib::PortReport>& ports,
                     const std::vector<portlib::GpioChipReport>& chips = {},
                     const std::vector<portlib::UnansweredHolder>& unanswered = {});

// text as a JSON string, quotes included, in printable ASCII alone: every control character (C0,
// DEL and C1, which a terminal acts on) and every other character past ASCII as \uXXXX, bytes
// that are not UTF-8 as \ufffd. Every string of listJson is written so.
std::string jsonString(std::string_view text);

}  // namespace parport
