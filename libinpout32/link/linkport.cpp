// SPDX-License-Identifier: MIT
#include "libinpout32/link/linkport.h"

#include "hexaddress.h"
#include "libinpout32/notice.h"
#include "libinpout32/outsidetext.h"

namespace portlib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kKeptOutput = 64;    // of the server's output, for a peer that is no server
constexpr std::size_t kKeptErrors = 4096;  // of the process's standard error

std::string frameOf(const link::Message& message) {
    std::string frame;
    link::encode(message, frame);
    return frame;
}

}  // namespace

LinkPort::LinkPort(std::unique_ptr<LinkProcess> process, LinkPeer peer, LinkTimes times)
    : process_(std::move(process)),
      peer_(std::move(peer)),
      times_(times),
      lastHeard_(Clock::now()) {
    output_ = startLinkThread([this] { readOutput(); });
    errors_ = startLinkThread([this] { readErrors(); });
    keepAlive_ = startLinkThread([this] { keepAlive(); });
    {
        std::lock_guard send(sendMutex_);
        process_->send(frameOf(link::Message::hello()));  // a failure shows as its ending
    }
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, times_.answer, [this] { return phase_ != Phase::Starting; }))
        fail(peer_.host + " did not answer within " + seconds(times_.answer));
    if (phase_ == Phase::Ready) return;
    const std::string reason = failure_;
    lock.unlock();
    stop();
    throw LinkError(reason);
}

LinkPort::~LinkPort() {
    bool orderly = false;
    {
        std::lock_guard send(sendMutex_);
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::Ready) {
            lock.unlock();
            // After every write of the program, in order: the server leaves the registers as
            // they are. Should the link be stuck, keepAlive ends it.
            process_->send(frameOf(link::Message::of(link::Type::Goodbye)));
            lock.lock();
            orderly = phase_ == Phase::Ready;
            if (orderly) phase_ = Phase::Closing;
        }
    }
    process_->closeInput();
    if (orderly) {
        // The server ends after the Goodbye, and the process with it.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, times_.goodbye, [this] { return outputEnded_; });
    }
    stop();
}

void LinkPort::endWithoutThreads() noexcept {
    std::unique_lock send(sendMutex_, std::try_to_lock);
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (send && lock) {
        if (phase_ == Phase::Ready) {
            phase_ = Phase::Closing;
            try {
                // Without waiting: nothing may end a wait for a stuck process now.
                process_->send(frameOf(link::Message::of(link::Type::Goodbye)), false);
            } catch (...) {
                // No memory for the frame: the server takes the link as lost and zeroes the port.
            }
        }
        process_->closeInput();
        if (process_->wait(times_.goodbye)) return;
    }
    process_->kill();
}

void LinkPort::stop() {
    bool ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending = outputEnded_;
    }
    changed_.notify_all();
    keepAlive_.join();
    // A process whose output has ended is ending by itself; any other is ended here.
    process_->wait(std::chrono::milliseconds(ending ? 500 : 0));
    process_->kill();
    output_.join();
    errors_.join();
}

std::uint8_t LinkPort::read(std::uint16_t address) {
    std::unique_lock lock(mutex_);
    throwIfFailed();
    auto found = registers_.find(address);
    if (found != registers_.end() && found->second.known) return found->second.value;
    if (found == registers_.end()) {
        // The first read: the server answers with its value, after every write sent before.
        found = registers_.emplace(address, Register{}).first;
        lock.unlock();
        {
            std::lock_guard send(sendMutex_);
            transmit(frameOf(link::Message::watch(address)));
        }
        lock.lock();
    }
    const Register& known = found->second;
    if (!changed_.wait_for(lock, 2 * times_.silence,
                           [&] { return known.known || phase_ == Phase::Failed; }))
        fail(peer_.host + " did not answer a read of " + hexAddress(address));
    throwIfFailed();
    return known.value;
}

void LinkPort::write(std::uint16_t address, std::uint8_t value) {
    std::lock_guard send(sendMutex_);
    {
        std::lock_guard lock(mutex_);
        throwIfFailed();
        const std::uint32_t number = ++sent_;
        if (auto found = registers_.find(address); found != registers_.end()) {
            found->second.value = value;
            found->second.written = true;
            found->second.lastWrite = number;
        }
    }
    transmit(frameOf(link::Message::write(address, value)));
}

void LinkPort::transmit(const std::string& frame) {
    if (process_->send(frame)) return;
    std::unique_lock lock(mutex_);
    // The reader learns why from what the server and the process said last.
    changed_.wait_for(lock, times_.goodbye, [this] { return phase_ == Phase::Failed; });
    fail("the link to " + peer_.host + " was lost: " + peer_.program +
         " no longer takes what is sent");
    throwIfFailed();
}

void LinkPort::fail(std::string reason) {
    if (phase_ == Phase::Failed) return;
    failure_ = std::move(reason);
    phase_ = Phase::Failed;
    changed_.notify_all();
}

void LinkPort::throwIfFailed() const {
    if (phase_ == Phase::Failed) throw LinkError(failure_);
}

void LinkPort::handle(const link::Message& message) {
    switch (message.type) {
        case link::Type::Hello:
            if (!link::agreedVersion(message.oldest, message.newest))
                fail(link::versionMismatch("the port library here",
                                           "parport serve on " + peer_.host, message.oldest,
                                           message.newest));
            return;
        case link::Type::Ready:
            if (phase_ == Phase::Starting) phase_ = Phase::Ready;
            forwardLines(false);
            changed_.notify_all();
            return;
        case link::Type::Value: {
            const auto found = registers_.find(message.address);
            if (found == registers_.end()) return;
            Register& watched = found->second;
            // A value read before the client's last write to it was applied is not news: the
            // copy keeps showing the write until the server reports on it.
            if (!watched.written ||
                static_cast<std::int32_t>(message.applied - watched.lastWrite) >= 0)
                watched.value = message.value;
            watched.known = true;
            changed_.notify_all();
            return;
        }
        case link::Type::Error:
            fail("the port on " + peer_.host + ": " + shownText(message.text));
            return;
        default:
            return;  // a Heartbeat: lastHeard_ says enough
    }
}

void LinkPort::readOutput() {
    link::Decoder decoder(link::From::Server);
    char buffer[16384];
    for (;;) {
        const std::size_t n = process_->receive(buffer, sizeof buffer, false);
        if (n == 0) break;
        std::lock_guard lock(mutex_);
        lastHeard_ = Clock::now();
        if (firstOutput_.size() < kKeptOutput)
            firstOutput_.append(buffer, std::min(n, kKeptOutput - firstOutput_.size()));
        if (phase_ == Phase::Failed) continue;  // drained until the process ends
        try {
            decoder.feed({buffer, n}, [this](const link::Message& message) { handle(message); });
        } catch (const link::ProtocolError& e) {
            fail(decoder.greeted()
                     ? peer_.host + " broke the link protocol: " + e.what()
                     : peer_.host +
                           " did not answer as parport serve does: its output began "
                           "with \"" +
                           shownText(firstOutput_) +
                           "\" (a login script there that writes to standard output on every "
                           "login, such as an echo in ~/.bashrc, gets in the way)");
        }
    }
    std::unique_lock lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
    if (phase_ == Phase::Closing || phase_ == Phase::Failed) return;
    // The process has ended, or is ending: its status and its last words say why.
    const Phase phase = phase_;
    lock.unlock();
    process_->wait(times_.goodbye);
    lock.lock();
    changed_.wait_for(lock, times_.goodbye, [this] { return errorsEnded_; });
    const LinkEnding ending{process_->exitStatus(), errorOutput_};
    if (phase == Phase::Starting) {
        fail(peer_.explain(ending));
        return;
    }
    const std::string said = lastLine(errorOutput_);
    fail("the link to " + peer_.host + " was lost: " +
         (!said.empty()   ? said
          : ending.status ? peer_.program + " ended with status " + std::to_string(*ending.status)
                          : peer_.program + " was ended"));
}

void LinkPort::readErrors() {
    char buffer[4096];
    for (;;) {
        const std::size_t n = process_->receive(buffer, sizeof buffer, true);
        if (n == 0) break;
        std::lock_guard lock(mutex_);
        errorOutput_.append(buffer, n);
        if (errorOutput_.size() > kKeptErrors)
            errorOutput_.erase(0, errorOutput_.size() - kKeptErrors);
        forward_.append(buffer, n);
        if (forward_.size() > kKeptErrors) forward_.erase(0, forward_.size() - kKeptErrors);
        if (phase_ == Phase::Ready || phase_ == Phase::Closing) forwardLines(false);
    }
    std::lock_guard lock(mutex_);
    // Once the link has failed, its message carries what was said last.
    if (phase_ == Phase::Ready || phase_ == Phase::Closing) forwardLines(true);
    errorsEnded_ = true;
    changed_.notify_all();
}

void LinkPort::forwardLines(bool all) {
    for (std::size_t end; (end = forward_.find('\n')) != std::string::npos;) {
        std::string line = forward_.substr(0, end);
        forward_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) printNotice(peer_.host + ": " + shownText(line));
    }
    if (all && !forward_.empty()) printNotice(peer_.host + ": " + shownText(forward_));
    if (all) forward_.clear();
}

void LinkPort::keepAlive() {
    const std::string heartbeat = frameOf(link::Message::of(link::Type::Heartbeat));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (changed_.wait_for(lock, times_.heartbeat, [this] { return stopping_; })) return;
        if (phase_ == Phase::Failed || phase_ == Phase::Closing) continue;
        if (phase_ == Phase::Ready && Clock::now() - lastHeard_ > times_.silence) {
            fail("the link to " + peer_.host + " was lost: no answer for " +
                 seconds(times_.silence));
            lock.unlock();
            process_->kill();  // any call waiting to send ends now
            lock.lock();
            continue;
        }
        lock.unlock();
        {
            // A call that is sending says as much as a heartbeat; one that waits to send holds
            // the lock, and this thread goes on watching the silence.
            std::unique_lock send(sendMutex_, std::try_to_lock);
            if (send) process_->send(heartbeat, false);
        }
        lock.lock();
    }
}

}  // namespace portlib
