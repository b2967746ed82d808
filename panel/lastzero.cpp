// SPDX-License-Identifier: MIT
#include "panel/lastzero.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "errorline.h"
#include "port/inpout.h"

namespace panel {

namespace {

std::atomic<bool> armed{false};
std::atomic<std::int16_t> armedPort{0};
std::atomic<const char*> armedProgram{""};

void atExit() { runLastResortZero(); }

}  // namespace

void armLastResortZero(std::int16_t port, const char* program) {
    armedPort.store(port);
    armedProgram.store(program);
    armed.store(true);
    // Once per process: exit() runs the hooks in the opposite order of their registration, so
    // this one runs before the destructors of everything made before it, the bound port library
    // among them.
    static const bool registered = std::atexit(atExit) == 0;
    if (!registered) portlib::printLine(program, "cannot register the last zero of the port");
}

void disarmLastResortZero() { armed.store(false); }

bool runLastResortZero() noexcept {
    if (!armed.exchange(false)) return false;
    try {
        inpout::Out32(armedPort.load(), 0);
    } catch (const std::exception& e) {
        portlib::printLine(armedProgram.load(), e.what());
    } catch (...) {
        portlib::printLine(armedProgram.load(), "the port could not be zeroed at the end");
    }
    return true;
}

}  // namespace panel
