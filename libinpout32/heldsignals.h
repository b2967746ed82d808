// SPDX-License-Identifier: MIT
// The ending signals held back while a port access waits for a device that another program
// holds, so that one that arrives ends the wait at once.
#pragma once

#include <signal.h>

#include <string>

namespace portlib {

// While it lives, the ending signals (posix/endingsignals.h) that the process neither
// ignores nor blocks already are held back from the calling thread: one that arrives during a
// wait stays pending, where arrived() sees it for sure (a handler that ran between two pauses
// would leave no trace). The destructor lets it through to the program's handler or the signal's
// default action.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    bool arrived() const;

private:
    sigset_t held_, previous_;
};

// An ending signal arrived while we waited for what: the wait ends, and the program's handler (or
// the signal's default action) decides what follows. Throws std::system_error (EINTR): "waiting
// for WHAT was interrupted by a signal".
[[noreturn]] void throwInterrupted(const std::string& what);

}  // namespace portlib
