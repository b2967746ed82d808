// SPDX-License-Identifier: MIT
#include "libinpout32/devicelock.h"

#include <sys/file.h>

#include <cerrno>

#include "libinpout32/boundedwait.h"
#include "posix/error.h"

namespace portlib {

std::optional<DeviceLock> DeviceLock::within(std::chrono::steady_clock::time_point deadline,
                                             std::optional<HeldSignals>& signals,
                                             const std::string& what, int fd,
                                             const std::string& path) {
    if (!retryUntil(deadline, signals, what, [&] {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                posix::throwErrno(errno, {"cannot lock " + path});
            return false;
        }))
        return std::nullopt;
    return DeviceLock(fd);
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

}  // namespace portlib
