// SPDX-License-Identifier: MIT
// A terminal's path given to a call that must refuse it without taking it as the controlling
// terminal, as a serial line could be named where a file or a device is expected.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/errors.h"

namespace testing_support {

struct TerminalOutcome {
    int error = -1;            // the errno that the call threw (0: nothing, -1: no outcome)
    bool controlling = false;  // whether the terminal became the controlling terminal
};

// Makes a pseudo-terminal and calls open with its path in a child process that leads a new
// session, which has no controlling terminal: the first terminal it opens without O_NOCTTY
// becomes one.
inline TerminalOutcome openTerminalInNewSession(
    const std::function<void(const std::string& terminal)>& open) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const std::string terminal = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setsid() < 0) ::_exit(255);
        const int error = errorOf([&] { open(terminal); }).code;
        const bool controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0;
        ::_exit((controlling ? 0x80 : 0) | (error & 0x7F));
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        ADD_FAILURE() << "the child for " << terminal << " did not end normally";
        return {};
    }
    return {WEXITSTATUS(status) & 0x7F, (WEXITSTATUS(status) & 0x80) != 0};
}

}  // namespace testing_support
