// SPDX-License-Identifier: MIT
// Eight GPIO lines in the place of a parallel port's data lines, as INPOUT32_DEVICE=gpio:...
// names them. Plain text handling, the same on every platform: no chip is opened here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/parallel/parportinfo.h"

namespace portlib {

// The registers the lines stand in for: the data register at the programs' base, whose eight
// bits are the data lines, and the status register after it, whose bits 3 to 7 are the five
// input lines (its bits 0 to 2 are no line, as on a parallel port).
inline constexpr std::size_t kGpioDataLines = 8;
inline constexpr std::size_t kGpioStatusLines = 5;
inline constexpr unsigned kGpioFirstStatusBit = 3;
inline constexpr std::uint16_t kGpioDataAddress = kProgramBase;
inline constexpr std::uint16_t kGpioStatusAddress = kProgramBase + 1;

// A line as the value gives it: its offset on the chip (a number, in the chip form only) or its
// name, as the kernel names the line.
struct GpioLine {
    std::string text;                // as written
    std::optional<unsigned> offset;  // when text is a number

    friend bool operator==(const GpioLine&, const GpioLine&) = default;
};

struct GpioWiring {
    // gpiochipN, /dev/gpiochipN or a chip's label; empty when each line is a name looked up on
    // every chip, or for the Raspberry Pi's header.
    std::string chip;
    std::vector<GpioLine> data;    // eight, for data bits 0 to 7
    std::vector<GpioLine> status;  // none, or five read as status bits 3 to 7
    // gpio:pi: the chip that carries a Raspberry Pi's 40-pin header, found by its label
    // (gpioresolve.h), and on it the lines of kPiData and kPiInputs by their offsets.
    bool piHeader = false;

    friend bool operator==(const GpioWiring&, const GpioWiring&) = default;
};

// The Raspberry Pi's header as gpio:pi wires it: eight lines that no interface of the Pi's system
// uses by default for the data lines, all on the header's row of odd pins, and five more on its
// row of even pins for the inputs; by their BCM numbers, which are their offsets on the chip.
inline constexpr std::array<unsigned, kGpioDataLines> kPiData = {4, 17, 27, 22, 5, 6, 13, 26};
inline constexpr std::array<unsigned, kGpioStatusLines> kPiInputs = {23, 24, 25, 12, 16};

// How the value's forms and the listing of chips are told in every refusal.
inline constexpr std::string_view kGpioForms =
    "write gpio:pi (a Raspberry Pi's header), gpio:CHIP:L0,L1,L2,L3,L4,L5,L6,L7 (CHIP gpiochipN, "
    "/dev/gpiochipN or the chip's label; "
    "each line its offset or its name) or gpio:N0,N1,N2,N3,N4,N5,N6,N7 (line names, looked up on "
    "every chip), either followed by :S3,S4,S5,S6,S7 for five input lines; parport list shows the "
    "GPIO chips and their lines";

// Parses a value "gpio:...": gpio:pi, or a wiring of the other forms. Throws std::invalid_argument,
// one line that quotes the value, says what is wrong with it and ends with kGpioForms: not eight
// data lines, not five input lines, an empty line, a line named twice, a number without its chip, a
// number no chip reaches (above 65535), a path that is not /dev/gpiochipN, or too many parts.
GpioWiring parseGpioWiring(std::string_view value);

// The value "gpio:..." that parseGpioWiring reads as wiring.
std::string gpioSetting(const GpioWiring& wiring);

}  // namespace portlib
