// SPDX-License-Identifier: MIT
// The link's transport: the program that carries its frames (ssh, as sshtarget.h starts it),
// started with its standard input and output as the link's two directions and its standard error
// kept for the messages, and the threads that serve it. What differs per system is only here:
// linkprocess.cpp (posix_spawn with a socket pair) and libinpout32/link/linkprocess_windows.cpp
// (CreateProcess with pipes, in a job object).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace portlib {

class LinkProcess {
public:
    virtual ~LinkProcess() = default;

    // Sends all of data to its standard input; false when it no longer reads (it has ended or
    // closed it). Never raises a signal. With wait false, returns true at once when the data
    // does not fit without waiting: on POSIX nothing is then sent; on Windows it goes once the
    // bytes before it have gone (a further send without waiting sends nothing meanwhile).
    virtual bool send(const std::string& data, bool wait = true) = 0;
    // Its standard input ends, as after the last byte of a file.
    virtual void closeInput() = 0;

    // Waits for bytes from its standard output (error false) or standard error (error true) and
    // puts up to size of them into buffer: their count, 0 once it has closed that output.
    virtual std::size_t receive(char* buffer, std::size_t size, bool error) = 0;

    // Waits up to timeout for it to end, and reaps it: whether it has ended.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    // Ends it at once (SIGKILL; on Windows it and what it started) and reaps it. Every receive
    // then ends.
    virtual void kill() = 0;
    // Its exit status once it has ended by itself; none while it runs, or when it was killed.
    virtual std::optional<int> exitStatus() const = 0;
};

// How the process ended, for the messages about a link that could not be made or was lost.
struct LinkEnding {
    std::optional<int> status;  // the exit status; none when killed by a signal or unknown
    std::string errorOutput;    // what it wrote on standard error (its last few kilobytes)
};

// Starts arguments[0] (searched for in PATH) with the rest as its arguments, in a session of its
// own, so that the terminal's Ctrl+C reaches the program, which ends the link in order, and not
// ssh; with no descriptors but its three standard ones, its signals at their defaults and none
// blocked. Throws std::system_error when it cannot be started, equal to
// std::errc::no_such_file_or_directory when there is no such program and to
// std::errc::permission_denied when it may not be run.
//
// On Windows: a name without a folder is looked for in the folders of PATH (with ".exe" when it
// has no extension), then in %SystemRoot%\System32\OpenSSH, never in the current folder; the
// process has no console window and none of the program's handles but its three pipes, and runs
// in a job object that ends it with the program, however the program ends.
std::unique_ptr<LinkProcess> startLinkProcess(const std::vector<std::string>& arguments);

// Starts body on a thread of the link. On POSIX it takes no signal: they go to the program's own
// threads, whose handlers (the panels' Ctrl+C) expect them there.
std::thread startLinkThread(std::function<void()> body);

}  // namespace portlib
