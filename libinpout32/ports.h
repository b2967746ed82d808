// SPDX-License-Identifier: MIT
// The parallel ports the kernel lists, as a program shows them to people: what the kernel says
// about each, its device node, whether this user may open it (and what to do when not), and
// whether INPOUT32_DEVICE=auto uses it; then the GPIO chips, with their lines and a value that
// chooses eight of them. The port library's one interface for listing ports, which the parport
// tool uses; the backends behind it stay the library's own. Only reads: it opens no parallel port
// device and claims no port; a GPIO chip is opened to read its lines, and no line is requested.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpioholder.h"
#include "libinpout32/parallel/parportinfo.h"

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

// A holder's socket where something listens that did not answer as one of our holders does.
struct UnansweredHolder {
    std::string socket;   // its path
    std::string problem;  // what went wrong ("did not answer within 1 s", ...)
};

struct GpioChipReport {
    GpioChipNode node;
    bool mayOpen = false;  // whether this user may open the node for reading and writing
    std::string problem;   // when not: the reason and what to do about it
    // What the chip says about itself and its lines, when it could be opened.
    std::optional<GpioChipInfo> info;
    // An INPOUT32_DEVICE value that chooses eight of its lines (and five inputs when it has
    // them); empty for a chip of fewer than eight lines.
    std::string setting;
    // This user's holders (gpioholder.h) that keep lines of the chip, as they say.
    std::vector<GpioHolderState> holders;
};

// Each GPIO chip in devRoot (gpiochipN). Whether this user may open it is asked with faccessat;
// a chip that may be opened is opened to read its lines, none of which is requested; this user's
// holders are asked about themselves.
// unanswered, when given, gets this user's holders that did not answer as holders of ours.
std::vector<GpioChipReport> listGpioChips(const std::string& devRoot,
                                          std::vector<UnansweredHolder>* unanswered = nullptr);

// The value parport list proposes for a chip: the Raspberry Pi's wiring of the README where the
// chip has those lines (by name, on whichever chip), else its lines 0 to 7 and, when it has them,
// 8 to 12 as the inputs; empty with fewer than eight lines.
std::string exampleGpioSetting(const GpioChipInfo& chip);

}  // namespace portlib
