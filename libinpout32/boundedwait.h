// SPDX-License-Identifier: MIT
// Waiting for a device that another program holds: tried again and again until a deadline, and
// ended at once by a signal that asks the program to end.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "libinpout32/heldsignals.h"

namespace portlib {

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

}  // namespace portlib
