// SPDX-License-Identifier: MIT
// Preloaded into a panel (LD_PRELOAD), ends it the way Qt's Wayland platform ends a program whose
// compositor has gone: with _exit() from inside a call of the event loop, so that no atexit hook,
// no destructor and no close step runs. The call is poll or ppoll, which every event loop waits
// in; the end comes at the first such call once the file that EXIT_IN_CALL_WHEN names exists, with
// status 3. Without EXIT_IN_CALL_WHEN the calls pass straight through.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {

constexpr int exitStatus = 3;

void endWhenAsked() {
    static const char* const when = std::getenv("EXIT_IN_CALL_WHEN");
    if (when != nullptr && access(when, F_OK) == 0) _exit(exitStatus);
}

template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int poll(pollfd* fds, nfds_t count, int timeout) {
    endWhenAsked();
    static auto* const real = next<int(pollfd*, nfds_t, int)>("poll");
    return real(fds, count, timeout);
}

extern "C" __attribute__((visibility("default"))) int ppoll(pollfd* fds, nfds_t count,
                                                            const timespec* timeout,
                                                            const sigset_t* mask) {
    endWhenAsked();
    static auto* const real = next<int(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    return real(fds, count, timeout, mask);
}
