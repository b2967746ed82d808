// SPDX-License-Identifier: MIT
// The port on another machine: the client side of the link protocol (linkprotocol.h) over its
// transport, a LinkProcess that runs `parport serve` there (ssh, as INPOUT32_DEVICE=ssh:...
// starts it: sshtarget.h).
//
// No call waits for the network but the first read of a register: the server watches every
// register the client has read and sends each change as it happens, so a read is answered from
// the client's copy; a write is sent without waiting, in order, and the copy shows it at once. A
// thread reads what the server sends, another keeps the process's standard error for the
// messages, a third sends a heartbeat every second and declares the link lost when the server has
// said nothing for a while. A failure on either side (the remote port, the link) reaches the
// program at its next call, and every call after it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "libinpout32/backend.h"
#include "libinpout32/link/linkprocess.h"
#include "libinpout32/link/linkprotocol.h"

namespace portlib {

// A link that could not be made or has failed; what() says why and, where there is one, what to do.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LinkTimes {
    std::chrono::milliseconds answer{20000};  // from the start until the server is ready
    std::chrono::milliseconds heartbeat = link::kHeartbeatInterval;  // between two heartbeats
    std::chrono::milliseconds silence{5000};  // nothing from the server this long: lost
    std::chrono::milliseconds goodbye{3000};  // an orderly end waits this long for it to end
};

// Who is at the other end and what carries the link, for the messages.
struct LinkPeer {
    std::string host;     // "pi"
    std::string program;  // the transport's program: "ssh"
    // Why the process ended before the server was ready (sshFailure).
    std::function<std::string(const LinkEnding&)> explain;
};

class LinkPort final : public Backend {
public:
    // Greets the server through process and waits until it is ready. Throws LinkError with the
    // reason when it is not within times.answer (and then the process has been ended).
    LinkPort(std::unique_ptr<LinkProcess> process, LinkPeer peer, LinkTimes times = {});
    // The orderly end: sends the Goodbye (the server then leaves the registers as they are),
    // closes the link, waits up to times.goodbye for the process to end, else kills it.
    ~LinkPort() override;
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    // The end of a process whose other threads the system has already ended, the link's among
    // them (Windows does so before a library's own end): the Goodbye is sent from this thread
    // when the link is ready and no ended thread was sending, the process's input closes, and it
    // is given times.goodbye to end, else ended. Nothing waits for a lock an ended thread may hold.
    // The object may then be neither used nor destroyed.
    void endWithoutThreads() noexcept;

    // Both throw LinkError once the link or the remote port has failed.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    // The far side zeroes its port when the link is lost.
    Keeping keeping() const override { return {Keeping::Way::Own}; }

private:
    enum class Phase { Starting, Ready, Failed, Closing };
    struct Register {
        bool known = false;    // value holds the register (or the client's last write to it)
        bool written = false;  // the client has written it since it began watching it
        std::uint8_t value = 0;
        std::uint32_t lastWrite = 0;  // the number of the client's last write to it
    };

    void readOutput();
    void readErrors();
    void keepAlive();
    void handle(const link::Message& message);
    // Sends frame (sendMutex_ held); on a process that no longer reads, waits a moment for the
    // reader to learn why, and throws.
    void transmit(const std::string& frame);
    // Records the first failure (mutex_ held) and wakes every waiting call.
    void fail(std::string reason);
    void throwIfFailed() const;
    // Prints the complete lines of forward_ as the library's notices (mutex_ held).
    void forwardLines(bool all);
    void stop();

    std::unique_ptr<LinkProcess> process_;
    LinkPeer peer_;
    LinkTimes times_;

    std::mutex sendMutex_;  // one frame at a time, writes numbered in the order they are sent
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Phase phase_ = Phase::Starting;
    bool stopping_ = false;
    bool outputEnded_ = false;
    bool errorsEnded_ = false;
    std::string failure_;
    std::unordered_map<std::uint16_t, Register> registers_;
    std::uint32_t sent_ = 0;  // writes sent
    std::chrono::steady_clock::time_point lastHeard_;
    std::string firstOutput_;  // the start of the server's output, for a peer that is no server
    std::string errorOutput_;  // the end of the process's standard error
    std::string forward_;      // its standard error not yet passed on

    std::thread output_;
    std::thread errors_;
    std::thread keepAlive_;
};

}  // namespace portlib
