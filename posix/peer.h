// SPDX-License-Identifier: MIT
// Who is at the other end of a local socket: both ends of a GPIO holder's socket serve only
// their own user.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace posix {

// The effective user of the process at the other end of a connected local socket, as the
// kernel recorded it when that end connected or listened (SO_PEERCRED); nothing when the kernel
// gives none. One getsockopt, so a process forked from a program with threads may call it.
inline std::optional<uid_t> peerUid(int socket) noexcept {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

}  // namespace posix
