// SPDX-License-Identifier: MIT
// The last write of a program that ends by a way nobody planned: something in the process calls
// exit() (Qt's X11 platform plugin does when the display connection breaks, as after xkill or the
// end of a desktop session), and none of the window's ways out runs. Plain C++, no Qt.
#pragma once

#include <cstdint>

namespace panel {

// From now on, exit() writes 0 to port once, unless disarmLastResortZero() has been called.
// Registers the hook with std::atexit at its first call; call it after the load step, so that the
// hook runs before the port library's own teardown. program names the program in a report of a
// port that fails then.
void armLastResortZero(std::int16_t port, const char* program);

// A way out of the program has run (it zeroed the port itself, or the port failed): the hook
// writes nothing.
void disarmLastResortZero();

// What the hook does: when armed, disarms and writes 0 to the port (a failure goes to standard
// error only). Returns whether it wrote.
bool runLastResortZero() noexcept;

}  // namespace panel
