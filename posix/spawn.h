// SPDX-License-Identifier: MIT
// What a program started with posix_spawn from the port library needs (the link's ssh, the port's
// keeper): its attributes and file actions owned, and a socket pair to speak with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>

#include <string>
#include <utility>

#include "posix/error.h"
#include "posix/fd.h"

namespace posix {

// posix_spawn's attributes and file actions, owned. They start as a new session's (no terminal's
// Ctrl+C or hang-up reaches the child) with every signal at its default and none blocked.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &all);
        ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A socket pair whose two ends are both close-on-exec and above low, so that placing the child's
// end at a descriptor below low never overwrites the other. what names the pair in the error.
inline std::pair<UniqueFd, UniqueFd> socketPair(const std::string& what, int low = 3) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throwErrno(errno, {"cannot make a socket pair " + what});
    UniqueFd first(ends[0]), second(ends[1]);
    for (UniqueFd* end : {&first, &second}) {
        if (end->get() >= low) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, low);
        if (moved < 0) throwErrno(errno, {"cannot make a socket pair " + what});
        end->reset(moved);
    }
    return {std::move(first), std::move(second)};
}

}  // namespace posix
