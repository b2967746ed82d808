// SPDX-License-Identifier: MIT
#include "libinpout32/keeper/lineholder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "libinpout32/keeper/keeperprotocol.h"
#include "posix/fd.h"
#include "posix/peer.h"

namespace portlib::keeper {

namespace {

using Clock = std::chrono::steady_clock;
using gpioholder::kAsk;
using gpioholder::kGoodbye;
using gpioholder::kUse;

constexpr std::size_t kMaxPrograms = 64;  // connections served at once
// How long a connection may stay without saying kUse (one that asks is answered at once, and a
// program says kUse as it connects); and how long the holder waits for its first program.
constexpr auto kUnsaid = std::chrono::seconds(2);

unsigned number(const std::string& text) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used);
    if (used != text.size() || value > 0xFFFF) throw std::invalid_argument("not a number: " + text);
    return static_cast<unsigned>(value);
}

// The folder's end, watched through its descriptor: removed (with the session's runtime folder),
// its file system unmounted, or the holder's socket taken out of it. The last is what a removal
// shows first and for sure: the folder's files go before it, and the descriptor the holder keeps
// holds on to the removed folder itself (and a lazily unmounted file system) until it ends.
class FolderWatch {
public:
    FolderWatch(int folder, std::string socketName) : socketName_(std::move(socketName)) {
        fd_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        const std::string self = "/proc/self/fd/" + std::to_string(folder);
        if (fd_ && ::inotify_add_watch(fd_.get(), self.c_str(),
                                       IN_DELETE_SELF | IN_UNMOUNT | IN_DELETE | IN_ONLYDIR) < 0)
            fd_.reset();  // no watch (no /proc): the holder ends by its other rules alone
    }
    int fd() const { return fd_.get(); }

    // Reads what happened: whether the folder, or the socket in it, is gone.
    bool gone() {
        alignas(inotify_event) char buffer[4096];
        bool ended = false;
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) ended = true;
                if ((event.mask & IN_DELETE) && event.len > 0 &&
                    socketName_ == std::string(name, ::strnlen(name, event.len)))
                    ended = true;
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return ended;
    }

private:
    std::string socketName_;
    posix::UniqueFd fd_;
};

class Holder {
public:
    Holder(const GpioHolderSetup& setup, GpioLineOps& ops)
        : setup_(setup),
          ops_(ops),
          listener_(setup.listener),
          folder_(setup.folder),
          watch_(setup.folder, setup.socketName),
          user_(::geteuid()) {
        for (const GpioHolderSetup::Chip& chip : setup.chips) {
            chips_.emplace_back(chip.chip);
            requests_.emplace_back(chip.request);
        }
    }

    int run();

private:
    struct Connection {
        posix::UniqueFd fd;
        bool program = false;  // said kUse
        bool goodbye = false;  // said kGoodbye
        Clock::time_point since;
    };

    GpioHolderState state() const;
    // Whether the lines may be let go: inputs always; outputs once they are at 0 (or were never
    // made outputs), so that a board's safe default applies only when nothing is lit.
    bool mayLetGo() const {
        if (!setup_.zeroes) return true;
        const GpioHolderState now = state();
        return !now.outputs || now.levels == 0;
    }
    void zero() {
        for (const posix::UniqueFd& request : requests_) ops_.zero(request.get());
    }
    bool handOver(int fd) const;
    // Hears c: false when it is to be dropped (gone, or an answer that does not fit at once).
    bool hear(Connection& c);
    void drop(Connection& c);
    void accept();
    // Under the lock that programs take to connect or start a holder: true when nobody
    // connected in the meantime, and then the socket is gone.
    bool mayEnd();

    const GpioHolderSetup& setup_;
    GpioLineOps& ops_;
    posix::UniqueFd listener_, folder_;
    std::vector<posix::UniqueFd> chips_, requests_;
    FolderWatch watch_;
    const uid_t user_;
    std::vector<Connection> connections_;
    unsigned programs_ = 0;
};

GpioHolderState Holder::state() const {
    GpioHolderState s;
    s.pid = ::getpid();
    s.uid = ::getuid();
    s.programs = programs_;
    unsigned shift = 0;
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        std::uint64_t levels = 0;
        if (ops_.levels(requests_[i].get(), &levels) == 0) s.levels |= levels << shift;
        shift += setup_.chips[i].count;
    }
    s.count = shift;
    s.zeroes = setup_.zeroes;
    setup_.lines.copy(s.lines.data(), s.lines.size() - 1);
    s.outputs = !chips_.empty() && ops_.isOutput(chips_[0].get(), setup_.chips[0].firstOffset);
    return s;
}

bool Holder::handOver(int fd) const {
    gpioholder::HandOver handed(requests_.size());
    msghdr& message = handed.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header) return false;
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * requests_.size());
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        const int request = requests_[i].get();
        std::memcpy(CMSG_DATA(header) + i * sizeof(int), &request, sizeof request);
    }
    return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

bool Holder::hear(Connection& c) {
    char said[64];
    const ssize_t n = ::recv(c.fd.get(), said, sizeof said, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // One answer per read, however many times it was asked in it.
    bool asked = false, served = n > 0;
    for (ssize_t k = 0; k < n && served; ++k) {
        if (said[k] == kUse && !c.program) {
            served = c.program = handOver(c.fd.get());
            programs_ += c.program ? 1 : 0;
        } else if (said[k] == kAsk && !c.program) {
            asked = true;
        } else if (said[k] == kGoodbye) {
            c.goodbye = true;
        }
    }
    if (served && asked) {
        const GpioHolderAnswerHeader header;
        const GpioHolderState now = state();
        char answer[sizeof header + sizeof now];
        std::memcpy(answer, &header, sizeof header);
        std::memcpy(answer + sizeof header, &now, sizeof now);
        served = ::send(c.fd.get(), answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                 static_cast<ssize_t>(sizeof answer);
    }
    return served;
}

void Holder::drop(Connection& c) {
    // Gone: a program that said no goodbye has vanished, and its lines go dark.
    if (c.program) {
        --programs_;
        if (!c.goodbye && setup_.zeroes) zero();
    }
    c.fd.reset();
}

void Holder::accept() {
    posix::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // A connection of anyone but the holder's own user is closed unserved.
    if (fd && posix::peerUid(fd.get()) == user_)
        connections_.push_back({std::move(fd), false, false, Clock::now()});
}

bool Holder::mayEnd() {
    const posix::UniqueFd lock(
        ::openat(folder_.get(), setup_.lockName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (lock) ::flock(lock.get(), LOCK_EX);
    pollfd pending{listener_.get(), POLLIN, 0};
    if (::poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN)) return false;
    ::unlinkat(folder_.get(), setup_.socketName.c_str(), 0);
    return true;  // the lock goes with the holder
}

int Holder::run() {
    // The first program connects as the holder starts; if it never does, the end is checked
    // once after kUnsaid. Else the holder sleeps until someone connects, speaks or leaves.
    std::optional<Clock::time_point> firstBy = Clock::now() + kUnsaid;
    for (;;) {
        const bool listening = static_cast<bool>(listener_);
        std::optional<Clock::time_point> due = firstBy;
        for (const Connection& c : connections_)
            if (!c.program && (!due || c.since + kUnsaid < *due)) due = c.since + kUnsaid;
        int timeout = -1;
        if (due)
            timeout = static_cast<int>(std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count(), 0));
        // With every place taken, new connections wait in the listener's queue for one.
        std::vector<pollfd> watched;
        watched.push_back({listener_.get(),
                           static_cast<short>(connections_.size() < kMaxPrograms ? POLLIN : 0), 0});
        watched.push_back({watch_.fd(), POLLIN, 0});
        for (const Connection& c : connections_) watched.push_back({c.fd.get(), POLLIN, 0});
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        // A listener that fails serves nobody again: the holder ends, and the kernel lets the
        // lines go.
        if ((ready < 0 && errno != EINTR) ||
            (ready > 0 && listening && (watched[0].revents & (POLLERR | POLLNVAL))))
            return 1;
        bool left = false;
        // Programs first: a vanished one's lines are zeroed before anyone else is heard.
        for (const bool programsPass : {true, false})
            for (std::size_t i = 0; ready > 0 && i < connections_.size(); ++i) {
                Connection& c = connections_[i];
                if (!c.fd || c.program != programsPass || !watched[i + 2].revents) continue;
                if (hear(c)) continue;
                drop(c);
                left = true;
            }
        const auto now = Clock::now();
        for (Connection& c : connections_)
            if (c.fd && !c.program && now - c.since >= kUnsaid) {
                drop(c);
                left = true;
            }
        std::erase_if(connections_, [](const Connection& c) { return !c.fd; });
        if (ready > 0 && (watched[1].revents & POLLIN) && watch_.gone()) {
            // The user's session has ended: nobody new is served, and once no program is
            // connected the lines are let go as they are, as after a last goodbye.
            listener_.reset();
            std::erase_if(connections_, [](const Connection& c) { return !c.program; });
        }
        if (!listener_) {
            if (programs_ == 0) return 0;
            continue;
        }
        if (ready > 0 && (watched[0].revents & POLLIN) && connections_.size() < kMaxPrograms) {
            accept();
            firstBy.reset();
        }
        const bool firstMissed = firstBy && now >= *firstBy;
        if (firstMissed) firstBy.reset();
        if (!connections_.empty() || !(left || firstMissed) || !mayLetGo()) continue;
        if (mayEnd()) return 0;
    }
}

}  // namespace

std::vector<std::string> holderArguments(const GpioHolderSetup& setup) {
    std::vector<std::string> arguments = {kHold, setup.socketName, setup.lockName,
                                          setup.zeroes ? "data" : "inputs", setup.lines};
    for (const GpioHolderSetup::Chip& chip : setup.chips)
        arguments.push_back(std::to_string(chip.firstOffset) + ":" + std::to_string(chip.count));
    return arguments;
}

std::vector<int> holderDescriptors(const GpioHolderSetup& setup) {
    std::vector<int> fds = {setup.listener, setup.folder};
    for (const GpioHolderSetup::Chip& chip : setup.chips) {
        fds.push_back(chip.chip);
        fds.push_back(chip.request);
    }
    return fds;
}

GpioHolderSetup parseHolder(int argc, const char* const* argv) {
    if (argc < 5 || static_cast<std::size_t>(argc - 4) > gpioholder::kMaxChips)
        throw std::invalid_argument(
            "usage: inpout32-keeper hold SOCKET LOCK data|inputs LINES FIRST:COUNT...");
    GpioHolderSetup setup;
    setup.socketName = argv[0];
    setup.lockName = argv[1];
    const std::string kind = argv[2];
    if (kind != "data" && kind != "inputs")
        throw std::invalid_argument("not data or inputs: " + kind);
    setup.zeroes = kind == "data";
    setup.lines = argv[3];
    setup.listener = kSocketFd;
    setup.folder = kSocketFd + 1;
    int fd = kSocketFd + 2;
    for (int i = 4; i < argc; ++i) {
        const std::string part = argv[i];
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("not FIRST:COUNT: " + part);
        setup.chips.push_back(
            {fd, fd + 1, number(part.substr(0, colon)), number(part.substr(colon + 1))});
        fd += 2;
    }
    for (const int given : holderDescriptors(setup))
        if (::fcntl(given, F_GETFD) < 0)
            throw std::invalid_argument("started without descriptor " + std::to_string(given));
    return setup;
}

int holdLines(const GpioHolderSetup& setup, GpioLineOps& ops) { return Holder(setup, ops).run(); }

}  // namespace portlib::keeper
