// parport list: the parallel ports and the GPIO chips the kernel lists, as people and scripts
// read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/gpiochips.h"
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

struct GpioChipReport {
    portlib::GpioChipNode node;
    bool mayOpen = false;  // whether this user may open the node for reading and writing
    std::string problem;   // when not: the reason and what to do about it
    // What the chip says about itself and its lines, when it could be opened.
    std::optional<portlib::GpioChipInfo> info;
    // An INPOUT32_DEVICE value that chooses eight of its lines (and five inputs when it has
    // them); empty for a chip of fewer than eight lines.
    std::string setting;
};

// Each GPIO chip in devRoot (gpiochipN). Whether this user may open it is asked with faccessat;
// a chip that may be opened is opened to read its lines, none of which is requested.
std::vector<GpioChipReport> gatherGpioChips(const std::string& devRoot);

// The value parport list proposes for a chip: the Raspberry Pi's wiring of the README where the
// chip has those lines (by name, on whichever chip), else its lines 0 to 7 and, when it has them,
// 8 to 12 as the inputs; empty with fewer than eight lines.
std::string exampleGpioSetting(const portlib::GpioChipInfo& chip);

// The report for people: a few lines per port, then which port auto uses; then a few lines per
// GPIO chip.
std::string listText(const std::vector<PortReport>& ports,
                     const std::vector<GpioChipReport>& chips = {});

// The report for scripts: a JSON object {"parports": [...], "gpio_chips": [...]}, one object per
// port with always the keys number, name, base, bases, device, may_open, problem, modes, held_by,
// auto, setting; one per chip with always the keys name, device, may_open, problem, label, lines,
// line_names, held_by, setting.
std::string listJson(const std::vector<PortReport>& ports,
                     const std::vector<GpioChipReport>& chips = {});

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace parport
