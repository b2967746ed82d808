// SPDX-License-Identifier: MIT
// How an I/O address (or a register value) is spelled in every message of the port library, the
// programs' binding and parport: "0x378", lower case, no leading zeros.
#pragma once

#include <cstdint>
#include <string>

namespace portlib {

inline std::string hexAddress(std::uint16_t address) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[address & 0xF]);
        address = static_cast<std::uint16_t>(address >> 4);
    } while (address != 0);
    return "0x" + text;
}

}  // namespace portlib
