// SPDX-License-Identifier: MIT
// The keeper in its listening form: the holder of one set of GPIO lines (gpio/gpioholder.h says
// what it promises), single-threaded, in a process of its own. It keeps the kernel's requests of
// the lines, hands each program of its user a copy over its socket, zeroes the lines of a program
// that vanishes without its goodbye, and ends when nothing is lit and nobody is connected, or, once
// the private folder is gone (the user's session has ended), when no program is connected, the
// lines let go as they are. It sleeps until something happens.
#pragma once

#include <string>
#include <vector>

#include "libinpout32/gpio/gpioholder.h"

namespace portlib::keeper {

inline constexpr const char* kHold = "hold";

// The command line of the holder of setup after the keeper's name ("hold" first), and the
// descriptors that go with it, in the order they are placed from kSocketFd on: the listener, the
// folder, then each chip and its request.
std::vector<std::string> holderArguments(const GpioHolderSetup& setup);
std::vector<int> holderDescriptors(const GpioHolderSetup& setup);

// The setup a holder was started with: the arguments after "hold", its descriptors at their
// numbers. Throws std::invalid_argument for anything else.
GpioHolderSetup parseHolder(int argc, const char* const* argv);

// Serves programs on setup's listener until the holder may end: its exit status, 0 once it let
// the lines go in order, 1 when the listener failed. The descriptors of setup are its own.
int holdLines(const GpioHolderSetup& setup, GpioLineOps& ops);

}  // namespace portlib::keeper
