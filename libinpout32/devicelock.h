// SPDX-License-Identifier: MIT
// The advisory lock our programs take in turn on a device's node, waited for as any held device
// is (boundedwait.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "libinpout32/heldsignals.h"

namespace portlib {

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
