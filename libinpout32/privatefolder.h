// SPDX-License-Identifier: MIT
// The user's private folder, `inpout32` in the session's runtime folder or else in the user's
// state folder: where the default simulated port and the GPIO lines' holders keep the files that
// no other user may plant or take. It is found and checked once and then trusted by what was
// opened, never by its name again: every file of ours in it is reached through the folder's
// descriptor, so a folder renamed or swapped for another (or for a link) after the check is
// never reached. POSIX only.
#pragma once

#include <sys/un.h>

#include <string>
#include <vector>

#include "posix/fd.h"

namespace portlib {

class PrivateFolder {
public:
    // Finds the folder: `inpout32` in $XDG_RUNTIME_DIR when that is an absolute path to a
    // folder owned by the effective user with mode 0700, as the XDG base directory rules ask;
    // else in the state folder ($XDG_STATE_HOME when it is an absolute path, else
    // ~/.local/state), whose missing folders are made with mode 0700. Makes `inpout32` there
    // when it is missing (mode 0700), opens it without following a link, and checks that
    // descriptor: a folder owned by the effective user that nobody else may use. A refusal names
    // the folder and purpose ("for the simulated port"), and otherwise, when given, as the way
    // round it ("choose a file with ..."). Throws std::system_error: EPERM for a folder that is
    // not a private folder of this user (a link, another user's, one that others may use),
    // ENOENT when there is no home folder, else the failed call's errno.
    PrivateFolder(const std::string& purpose, const std::string& otherwise = {});

    // The folder's descriptor (opened with O_PATH): for openat, mkdirat, linkat, unlinkat.
    int fd() const { return fd_.get(); }
    // The folder's path, for messages only: nothing is opened by it.
    const std::string& path() const { return path_; }
    // name in the folder, for messages: "PATH/NAME".
    std::string pathOf(const std::string& name) const { return path_ + "/" + name; }

    // The address of the socket name in this folder, reached through the descriptor
    // ("/proc/self/fd/N/NAME"), for bind and connect, which take no folder. Throws
    // std::system_error (ENAMETOOLONG) when it does not fit.
    sockaddr_un socketAddress(const std::string& name) const;

    // The names of the sockets in the folder that start with prefix, in order.
    std::vector<std::string> socketsNamed(const std::string& prefix) const;

private:
    std::string path_;
    posix::UniqueFd fd_;
};

}  // namespace portlib
