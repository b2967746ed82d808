// SPDX-License-Identifier: MIT
// The signals that ask a program to end, one list for the panels, parport serve and the port
// library's waits for a device that another program holds.
#pragma once

#include <signal.h>

#include <array>

namespace posix {

// SIGINT (Ctrl+C), SIGTERM (kill), SIGHUP (logging out, a terminal that closes) and SIGQUIT
// (Ctrl+\ in a terminal). On each, a panel writes 0 and ends with the signal, parport serve writes
// 0 and ends, and a wait of the port library for a held device ends at once. The panels' list and
// the library's must be the same: a panel passes a signal caught on another thread on to its
// user-interface thread, where the library holds these back while it waits.
inline constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace posix
