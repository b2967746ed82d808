// SPDX-License-Identifier: MIT
// One client's session with `parport serve`: what the client's messages ask of the port, and what
// goes back. Plain logic over a Backend; the loop that reads standard input, keeps time and writes
// standard output is parport's (tools/serve.cpp).
//
// The client is not trusted: it may be whoever holds a key whose forced command is
// `parport serve DEVICE`. It reaches only what the backend serves, watches at most kMaxWatched
// registers, and a message that breaks the protocol ends the session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/link/linkprotocol.h"
#include "libinpout32/parallel/parportinfo.h"

namespace portlib::link {

// The most registers one client may watch at once.
inline constexpr std::size_t kMaxWatched = 64;

// The data register the session zeroes when the link is lost: the programs' base address.
inline constexpr std::uint16_t kDataRegister = kProgramBase;

class Session {
public:
    enum class State {
        Greeting,  // waiting for the client's Hello
        Serving,   // the device is open
        Goodbye,   // the client ended in order: the registers stay as they are
        Failed,    // an Error has been queued: the client broke the protocol, or the port failed
    };

    // open opens the device; it is called once the client's Hello has arrived, and what it throws
    // is sent to the client as an Error.
    explicit Session(std::function<std::unique_ptr<Backend>()> open);

    // The bytes to send the client first: the server's Hello.
    static std::string greeting();

    // Handles the next bytes from the client; appends what is to be sent to out. Nothing happens
    // once the state is Goodbye or Failed.
    void receive(std::string_view bytes, std::string& out);

    // Reads every watched register and appends a Value for each that changed since the client
    // last learnt it. Called about once a millisecond while Serving.
    void poll(std::string& out);

    // The link is lost (it ended without a Goodbye, or went silent, or broke the protocol): writes
    // 0 to the data register when the device is open. Returns the reason it could not, or "".
    std::string zero() noexcept;

    State state() const { return state_; }
    // Whether the device was opened (and so whether there is a port to zero).
    bool opened() const { return backend_ != nullptr; }
    // Whether any register is watched (and so whether poll has anything to do).
    bool watching() const { return !watched_.empty(); }
    // The text of the Error sent, once Failed.
    const std::string& failure() const { return failure_; }

private:
    struct Watched {
        std::uint16_t address;
        std::uint8_t known;  // what the client last learnt of it: sent, or written by the client
    };

    void handle(const Message& message, std::string& out);
    void fail(std::string text, std::string& out);
    Watched* find(std::uint16_t address);

    std::function<std::unique_ptr<Backend>()> open_;
    std::unique_ptr<Backend> backend_;
    Decoder decoder_{From::Client};
    State state_ = State::Greeting;
    std::vector<Watched> watched_;
    std::uint32_t applied_ = 0;  // the client's writes applied so far
    std::string failure_;
};

}  // namespace portlib::link
