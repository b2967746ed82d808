// SPDX-License-Identifier: MIT
#include "libinpout32/heldsignals.h"

#include <pthread.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>

#include "posix/error.h"

namespace portlib {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

HeldSignals::HeldSignals() {
    sigemptyset(&held_);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &previous_);
    for (int signal : kEndingSignals) {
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
    for (int signal : kEndingSignals)
        if (sigismember(&held_, signal) && sigismember(&pending, signal)) return true;
    return false;
}

void throwInterrupted(const std::string& what) {
    posix::throwErrno(EINTR, {"waiting for " + what + " was interrupted by a signal"});
}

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
