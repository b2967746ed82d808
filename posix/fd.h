// SPDX-License-Identifier: MIT
// An owned file descriptor, and the one way the project turns errno into an exception: the
// port library, the panels' signal socket and the test programs all use these.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace posix {

[[noreturn]] inline void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::system_category(), what);
}

// A std::system_error whose message is given whole, for texts that go on after the system's
// reason: "cannot open /dev/parport0: Permission denied; join group lp ...".
class SystemError : public std::system_error {
public:
    SystemError(int error, std::string text)
        : std::system_error(error, std::system_category()), text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// "what: reason; remedy", or as throwErrno(error, what) when there is no remedy.
[[noreturn]] inline void throwErrno(int error, const std::string& what, const std::string& remedy) {
    if (remedy.empty()) throwErrno(error, what);
    throw SystemError(error, what + ": " + std::system_category().message(error) + "; " + remedy);
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace posix
