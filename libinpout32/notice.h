// SPDX-License-Identifier: MIT
// The port library's own lines on standard error: what a program's user should know that is no
// failure (which port serves the programs, a control register that is not shared).
#pragma once

#include <chrono>
#include <string>

namespace portlib {

// Writes "libinpout32: TEXT" and a line break on standard error.
void printNotice(const std::string& text);

// "3 s": a wait as messages give it.
std::string seconds(std::chrono::milliseconds wait);

}  // namespace portlib
