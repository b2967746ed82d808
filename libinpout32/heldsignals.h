// SPDX-License-Identifier: MIT
// Waiting for a device that another program holds: bounded, and ended at once by a signal that
// asks the program to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT); and the advisory lock our programs
// take in turn on a device's node, waited for in the same way.
#pragma once

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "libinpout32/notice.h"

namespace portlib {

// While it lives, the ending signals that the process neither ignores nor blocks already are held
// back from the calling thread: one that arrives during a wait stays pending, where arrived()
// sees it for sure (a handler that ran between two pauses would leave no trace). The destructor
// lets it through to the program's handler or the signal's default action.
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

// Runs attempt until it returns true, sleeping a little longer each time; false once deadline
// has passed without success. From the first failed attempt on, signals holds the ending signals
// back (an access that finds the device free at once, nearly every one, makes no system call for
// them); throws as throwInterrupted(what) as soon as one is held.
template <typename Attempt>
bool retryUntil(std::chrono::steady_clock::time_point deadline, std::optional<HeldSignals>& signals,
                const std::string& what, Attempt attempt) {
    // Short pauses: the holder of a busy device takes it again within microseconds of letting it
    // go, and a waiter only gets it if it tries in between.
    long pause = 100'000;  // nanoseconds
    for (;;) {
        if (attempt()) return true;
        if (!signals) signals.emplace();
        if (signals->arrived()) throwInterrupted(what);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const timespec span{0, pause};
        ::nanosleep(&span, nullptr);
        pause = std::min(pause * 2, 5'000'000L);
    }
}

// The advisory lock (flock) on an open device's node, held for as long as this object lives.
class DeviceLock {
public:
    // Takes the lock on fd, the open node at path, trying again as retryUntil does until
    // deadline; nothing when another of our programs held it all that time. Throws as
    // retryUntil(what), or flock's errno: "cannot lock PATH".
    static std::optional<DeviceLock> within(std::chrono::steady_clock::time_point deadline,
                                            std::optional<HeldSignals>& signals,
                                            const std::string& what, int fd,
                                            const std::string& path);

    DeviceLock(DeviceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    DeviceLock& operator=(DeviceLock&& other) noexcept;

private:
    explicit DeviceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace portlib
