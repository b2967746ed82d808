// SPDX-License-Identifier: MIT
#include "libinpout32/link/linksession.h"

#include <exception>

namespace portlib::link {

Session::Session(std::function<std::unique_ptr<Backend>()> open) : open_(std::move(open)) {}

std::string Session::greeting() {
    std::string out;
    encode(Message::hello(), out);
    return out;
}

void Session::receive(std::string_view bytes, std::string& out) {
    if (state_ == State::Goodbye || state_ == State::Failed) return;
    try {
        decoder_.feed(bytes, [&](const Message& message) {
            // Whatever follows a Goodbye or a failure in the same bytes is not for us.
            if (state_ == State::Goodbye || state_ == State::Failed) return;
            handle(message, out);
        });
    } catch (const ProtocolError& e) {
        fail(std::string("the client broke the link protocol: ") + e.what(), out);
    }
}

void Session::handle(const Message& message, std::string& out) {
    if (state_ == State::Greeting) {
        // The decoder lets nothing but a Hello through first.
        if (!agreedVersion(message.oldest, message.newest))
            return fail(versionMismatch("parport serve", "the port library", message.oldest,
                                        message.newest),
                        out);
        try {
            backend_ = open_();
            // auto and ppdev find their port at the first access: the data register, which every
            // device serves, so that a device that cannot serve fails here, not at the client's
            // first call.
            backend_->read(kDataRegister);
        } catch (const std::exception& e) {
            return fail(e.what(), out);
        }
        state_ = State::Serving;
        encode(Message::of(Type::Ready), out);
        return;
    }
    try {
        switch (message.type) {
            case Type::Watch: {
                Watched* watched = find(message.address);
                if (!watched) {
                    if (watched_.size() == kMaxWatched)
                        return fail("a client may watch at most " + std::to_string(kMaxWatched) +
                                        " registers at once",
                                    out);
                    watched = &watched_.emplace_back(Watched{message.address, 0});
                }
                watched->known = backend_->read(message.address);
                encode(Message::valueOf(message.address, watched->known, applied_), out);
                return;
            }
            case Type::Write:
                backend_->write(message.address, message.value);
                ++applied_;
                // The client shows what it wrote at once; a register that does not keep it is
                // corrected by the next poll.
                if (Watched* watched = find(message.address)) watched->known = message.value;
                return;
            case Type::Heartbeat:
                encode(Message::of(Type::Heartbeat), out);
                return;
            case Type::Goodbye:
                state_ = State::Goodbye;
                return;
            default:
                return fail("the client sent a message of the server's", out);
        }
    } catch (const std::exception& e) {
        fail(e.what(), out);
    }
}

void Session::poll(std::string& out) {
    if (state_ != State::Serving) return;
    try {
        for (Watched& watched : watched_) {
            const std::uint8_t value = backend_->read(watched.address);
            if (value == watched.known) continue;
            watched.known = value;
            encode(Message::valueOf(watched.address, value, applied_), out);
        }
    } catch (const std::exception& e) {
        fail(e.what(), out);
    }
}

std::string Session::zero() noexcept {
    if (!backend_) return "";
    try {
        backend_->write(kDataRegister, 0);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the data register could not be zeroed";
    }
}

void Session::fail(std::string text, std::string& out) {
    failure_ = std::move(text);
    encode(Message::error(failure_), out);
    state_ = State::Failed;
}

Session::Watched* Session::find(std::uint16_t address) {
    for (Watched& watched : watched_)
        if (watched.address == address) return &watched;
    return nullptr;
}

}  // namespace portlib::link
