// SPDX-License-Identifier: MIT
// The command line of the parport tool, parsed without touching any port.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace parport {

struct Command {
    enum class Action { Read, Write, Watch, List, Serve, GpioGroup, Web, Help, Version };
    Action action = Action::Help;
    std::uint16_t address = 0;
    std::uint8_t value = 0;             // Write only
    bool json = false;                  // List only
    std::optional<std::string> device;  // Serve: the INPOUT32_DEVICE value; GpioGroup: the chip
    std::vector<std::string> options;   // Web: what parport-web is given, checked there
};

// A command line that makes no sense; its text says what is wrong with it.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The words after the program's name. Throws UsageError.
Command parseCommand(const std::vector<std::string_view>& words);

// The usage text, ending in a newline.
const char* usage();

}  // namespace parport
