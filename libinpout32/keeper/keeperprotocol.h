// SPDX-License-Identifier: MIT
// What the port library and its keeper (inpout32-keeper) agree on: the program's name beside the
// library, the descriptors it is given, its command line, and the bytes on their socket.
//
// The keeper is started with its end of a socket pair at kSocketFd, and, for the simulated port,
// the program's own descriptor of the port's file at kPortFd; its standard input, output and
// error are /dev/null, and nothing else is open. Its command line is "inpout32-keeper sim PATH"
// (PATH names the file in its lines) or "inpout32-keeper device SETTING" (INPOUT32_DEVICE's
// value, "auto" when unset). It answers kReady once it is ready to keep the port, or kRefused
// and the reason on one line, then ends. The program sends kGoodbye at its orderly end; when
// the socket closes without it, the keeper writes 0 to the data register (0x378), then ends.
#pragma once

#include <cstdint>

namespace portlib::keeper {

inline constexpr const char* kProgram = "inpout32-keeper";
inline constexpr int kSocketFd = 3;
inline constexpr int kPortFd = 4;
inline constexpr const char* kSim = "sim";
inline constexpr const char* kDevice = "device";

inline constexpr char kReady = 'r';
inline constexpr char kRefused = 'e';
inline constexpr char kGoodbye = 'g';

// The register a program drives, as the program addresses it.
inline constexpr std::uint16_t kDataRegister = 0x378;

}  // namespace portlib::keeper
