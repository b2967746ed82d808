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
#include <string_view>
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
    // them), and how they were chosen; setting empty when there is none to propose.
    std::string setting;
    std::string chosen;
    // This user's holders (gpioholder.h) that keep lines of the chip, as they say.
    std::vector<GpioHolderState> holders;
};

// Each GPIO chip in devRoot (gpiochipN). Whether this user may open it is asked with faccessat;
// a chip that may be opened is opened to read its lines, none of which is requested; this user's
// holders are asked about themselves.
// unanswered, when given, gets this user's holders that did not answer as holders of ours.
std::vector<GpioChipReport> listGpioChips(const std::string& devRoot,
                                          std::vector<UnansweredHolder>* unanswered = nullptr);

// What parport list proposes for a chip: gpio:pi for a Raspberry Pi's header (isPiHeader); on
// any other chip its first eight plain lines as the data lines (and the next five as inputs when
// there are that many), leaving out every line whose name says it serves a bus or a function
// (I2C, SPI, a UART, PWM, a HAT's EEPROM, ...) and every line held by anybody but ours (this
// user's holders); nothing with fewer than eight plain lines. chosen says how, in a few words.
struct GpioProposal {
    std::string setting;
    std::string chosen;
};
GpioProposal proposeGpioSetting(const GpioChipInfo& chip,
                                const std::vector<GpioHolderState>& ours = {});

// Whether a line's name says it serves a bus or a function of the board: any of its parts
// (between '_', '-', ' ', ...) is such a name, alone or followed by a number ("SDA1", "CE0").
bool gpioLineServesFunction(std::string_view name);

}  // namespace portlib
