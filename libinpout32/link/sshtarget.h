// SPDX-License-Identifier: MIT
// INPOUT32_DEVICE=ssh:[USER@]HOST[:REMOTE]: the port that `parport serve REMOTE` serves on HOST,
// reached through ssh. What the value may hold, the ssh command that it runs, and what ssh's way of
// failing means to the user, in plain logic with no system call; and openSshPort, which starts
// ssh as the link's transport (linkprocess.h) and the link's port (linkport.h) over it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/link/linkprocess.h"

namespace portlib {

struct SshTarget {
    std::string user;    // empty: ssh's own choice (its configuration, else the local user)
    std::string host;    // a host name, an alias of ssh's configuration, an IPv4 or IPv6 address
    std::string remote;  // the INPOUT32_DEVICE value served there; empty: the remote's own
    // How messages name the target: "pi", "lab@[fe80::1]".
    std::string name() const;
};

// Parses the text after "ssh:". Only the characters a user name, a host name or address and a
// device value need are accepted, none of them at a place where ssh or the remote shell could take
// it for something else (an option, a word break, a quote, an expansion). Throws
// std::invalid_argument naming the value and what is allowed, before anything runs.
SshTarget parseSshTarget(std::string_view text);

// The words of INPOUT32_SSH_COMMAND (null or blank: "ssh"), with no shell: the program and the
// options it is given first. On POSIX split at white space, with no quoting; on Windows by the
// rules of a Windows command line, quotes included (win32/commandline.h).
std::vector<std::string> sshCommandWords(const char* setting);

// The command line that starts the server: the ssh command's words, then options that keep ssh
// from ever asking a question, allocating a terminal, forwarding anything or reading escapes,
// then "--", the host and `parport serve [REMOTE]`.
std::vector<std::string> sshArguments(const SshTarget& target, const char* setting);

// The message for a link that could not be made, from how ssh (or whatever INPOUT32_SSH_COMMAND
// names) ended before the server answered: what went wrong and what the user can do, from ssh's
// exit status and its own words (no resolvable name, no route, a refused login, an unknown host
// key, no parport on HOST, a parport too old to serve).
std::string sshFailure(const SshTarget& target, const LinkEnding& ending);

// The message when ssh itself cannot be started, from the report of the attempt ("cannot start
// ssh: No such file or directory"), with how to install an ssh client on this system.
std::string sshNotStarted(const std::string& report);

// Opens the port that INPOUT32_DEVICE=ssh:TARGET names: parses TARGET, starts ssh as sshCommand
// (INPOUT32_SSH_COMMAND; null: "ssh") asks, and waits for the server. Throws
// std::invalid_argument for a TARGET that is refused, LinkError for a link that is not made.
std::unique_ptr<Backend> openSshPort(std::string_view target, const char* sshCommand);

}  // namespace portlib
