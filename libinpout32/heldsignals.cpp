// SPDX-License-Identifier: MIT
#include "libinpout32/heldsignals.h"

#include <pthread.h>

#include <cerrno>

#include "posix/endingsignals.h"
#include "posix/error.h"

namespace portlib {

// Blocks the ending signals for the calling thread and polls for them as pending, so a wait can
// end without a handler running first. The constructor saves the old mask, arrived() checks only
// signals added here, and the destructor restores the mask, so it must run on the same thread.
HeldSignals::HeldSignals() {
    sigemptyset(&held_);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &previous_);
    for (int signal : posix::kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            !sigismember(&previous_, signal))
            sigaddset(&held_, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &held_, nullptr);
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool HeldSignals::arrived() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    // A signal the program had already blocked is not in held_, so it does not end the wait.
    for (int signal : posix::kEndingSignals)
        if (sigismember(&held_, signal) && sigismember(&pending, signal)) return true;
    return false;
}

void throwInterrupted(const std::string& what) {
    posix::throwErrno(EINTR, {"waiting for " + what + " was interrupted by a signal"});
}

}  // namespace portlib
