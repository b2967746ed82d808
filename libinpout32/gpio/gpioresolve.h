// SPDX-License-Identifier: MIT
// Which chips and lines a value gpio:... means, worked out from what the chips say about
// themselves (their names, labels and line names), without opening any: the chip the value names
// (by number, path or label, or the Raspberry Pi's header for gpio:pi), each line's offset on it,
// and the register bit each line serves. Plain logic, tested on made-up chips; GpioPort opens the
// chips and hands their descriptions here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpiowiring.h"

namespace portlib {

// The labels the kernel gives the chip that carries a Raspberry Pi's 40-pin header, whose line
// offsets are the BCM numbers: the BCM2835/6/7 pin controller (Pi 1 to 3, Zero), the BCM2711's
// (Pi 4, 400, CM4) and the RP1's (Pi 5).
inline constexpr std::array<std::string_view, 3> kPiHeaderLabels = {
    "pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

// "a chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1", as messages say it.
std::string piHeaderLabelsText();

// Whether chip carries a Raspberry Pi's header, as its label says.
bool isPiHeader(const GpioChipInfo& chip);

// "gpiochip1 [testgpio1]" and "D3 (gpiochip1 line 3)": a chip and one of its lines in messages.
std::string gpioChipText(const GpioChipInfo& chip);
std::string gpioLineText(const GpioChipInfo& chip, unsigned offset);

// The lines of one chip that a value takes, each with the register bit it serves, in the
// value's order: data bits 0 to 7, status bits 3 to 7.
struct GpioChipLines {
    std::size_t chip = 0;  // its place in the chips given
    std::vector<unsigned> data, status;
    std::vector<int> dataBits, statusBits;
};

// A chip that could not be opened while every chip was searched, and why.
struct GpioUnopenedChip {
    int error = 0;
    std::string reason;
};

// The chips and lines of wiring among chips (those that could be opened, in the order of their
// numbers; unopened, those that could not), one entry per chip that has some of the lines, in
// the order of chips. A value that names a chip by number or path means the chip of that name,
// or the only chip given (the node it names, opened alone: /dev/gpiochip4 may be a link to the
// chip the kernel calls gpiochip0).
// setting names the value in messages. Throws std::system_error, one line that names setting,
// what is wrong and what to do: ENOENT for an unknown chip or line (or no Raspberry Pi header
// for gpio:pi; the first unopened chip's error when one could not be looked at), EINVAL for a
// line past its chip's end or one line named twice, ENODEV when there is no chip at all.
std::vector<GpioChipLines> resolveGpioWiring(const GpioWiring& wiring,
                                             const std::vector<GpioChipInfo>& chips,
                                             const std::vector<GpioUnopenedChip>& unopened,
                                             const std::string& setting);

// The names the holder of a register's lines goes by: key, the same for every value that means
// the same lines (the lines of each chip in the order of their offsets), for its socket; and
// lines, which it tells parport list: each chip's lines in the order of the register's bits,
// "gpiochip1 7,6,5,4,3,2,1,0;" (a chip again where the bits go back to it). Each line's level
// is the holder's bit at its place in key.
struct GpioHolderNames {
    std::string key, lines;
};
GpioHolderNames gpioHolderNames(const std::vector<GpioChipLines>& resolved,
                                const std::vector<GpioChipInfo>& chips, bool status);

// The lines a holder's lines text names, (chip name, offset) in the order of the bits; nothing
// when the text is not in the form gpioHolderNames writes.
std::vector<std::pair<std::string, unsigned>> gpioHolderLineList(std::string_view lines);

// The register that levels of a holder whose lines gpioHolderNames wrote stand for: bit n the
// level of the n-th line of lines (data bit n). Nothing when lines is not in that form.
std::optional<std::uint8_t> gpioHolderRegister(std::string_view lines, std::uint64_t levels);

}  // namespace portlib
