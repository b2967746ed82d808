// SPDX-License-Identifier: MIT
// The keeper's own logic (inpout32-keeper, main.cpp): it outlives the program it was started for
// and writes 0 to the program's data register when the program vanishes without its goodbye.
// Single-threaded, it sleeps in one read until the program's socket closes.
#pragma once

#include <memory>
#include <string>

#include "libinpout32/backend.h"
#ifndef _WIN32
#include "posix/fd.h"
#endif

namespace portlib::keeper {

#ifndef _WIN32
// What the keeper was asked to keep, from its command line (keeperprotocol.h).
struct Watch {
    enum class Kind { Sim, Device };
    Kind kind;
    std::string setting;  // INPOUT32_DEVICE's value: sim's names the file in the keeper's lines
};

// The watch of "sim SETTING" or "device SETTING" (arguments after the program's name). Throws
// std::invalid_argument for anything else, and for a device setting whose port is not reopened
// by a keeper (sim, gpio, ssh: they are kept otherwise).
Watch parseWatch(int argc, const char* const* argv);

enum class Ending { Goodbye, Vanished };

// Sleeps until the other end of socket closes: Goodbye when the goodbye byte came first.
Ending awaitEnd(int socket);

// The port of one program, as its keeper reaches it.
class KeptPort {
public:
    // sim: the program's own descriptor of the file, port (checked as SimPort checks it: a regular
    // file of 65536 bytes); device: nothing is opened before it is needed. Throws as SimPort and
    // parseWatch.
    KeptPort(Watch watch, posix::UniqueFd port);

    // 0 to the data register, as the program addresses it (0x378): through the file, unless it
    // has been removed or resized since (then nothing is written, as SimPort refuses); or through
    // the device setting opened now. Throws the backend's error.
    void zero();

private:
    Watch watch_;
    std::unique_ptr<Backend> sim_;
};

#endif

// The whole program (on Windows, keeper_windows.cpp: the simulated port's file alone, its handle
// on the command line, the goodbye pipe on standard input and the answer on standard output):
// changes to /; in its listening form ("hold ...", lineholder.h) holds a
// set of GPIO lines; else takes the socket at kSocketFd and the port at kPortFd, answers ready
// (or refused, with the reason), waits for the program's end and zeroes the port when it
// vanished. Its rare lines go to standard error through printLine. The exit status: 0 when it
// kept the port, 1 when it refused or could not zero it (2: a holder's arguments refused).
int run(int argc, const char* const* argv);

}  // namespace portlib::keeper
