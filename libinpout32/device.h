// SPDX-License-Identifier: MIT
// The choice of backend, as INPOUT32_DEVICE spells it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libinpout32/gpio/gpiowiring.h"

namespace portlib {

struct Device {
    enum class Kind { Auto, Sim, Ppdev, Direct, Gpio, Ssh };
    Kind kind = Kind::Auto;
    // Sim: the file, empty for the per-user default file. Ppdev: the device node, empty to find
    // the port by its address. Ssh: the text after "ssh:", which sshtarget.h reads.
    std::string path;
    // Direct: the base address of the port that serves the programs' 0x378 to 0x37A, when one
    // is named; none for direct I/O at the addresses asked.
    std::optional<std::uint16_t> base;
    // Gpio: the chip and lines that stand for the port's data lines and inputs.
    GpioWiring gpio = {};
};

// Parses INPOUT32_DEVICE: null, "" or one of the forms of deviceforms.h ("ppdev:PATH" with any
// path, "gpio:..." as gpiowiring.h reads it, "ssh:TARGET" with TARGET not empty). Throws
// std::invalid_argument naming the value and the accepted forms.
Device parseDevice(const char* value);

// A number written in decimal or, after 0x, in hex, up to limit; nothing for anything else
// (signs, spaces, other bases, an empty text, a number above limit).
std::optional<unsigned> parseNumber(std::string_view text, unsigned limit);

}  // namespace portlib
