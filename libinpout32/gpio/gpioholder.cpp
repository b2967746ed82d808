// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpioholder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "posix/error.h"
#include "posix/group.h"
#include "posix/peer.h"

namespace portlib {

namespace {

using gpioholder::HandOver;
using gpioholder::kAsk;
using gpioholder::kGoodbye;
using gpioholder::kMaxChips;
using gpioholder::kUse;

bool sendAll(int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// What the holder answers kAsk with: the header, then the state, with nothing between.
using Answer = std::array<char, sizeof(GpioHolderAnswerHeader) + sizeof(GpioHolderState)>;

// Starts the holder of held, listening at socket, with starter: the socket is bound and
// listening before, so that a program may connect at once.
void startHolder(const GpioHolderSocket& socket, const std::string& lockName,
                 std::vector<GpioHeldLines>& held, bool zeroes, const GpioHolderStarter& starter,
                 const std::string& lines) {
    if (held.size() > kMaxChips) posix::throwErrno(EINVAL, {"too many GPIO chips to hold"});
    const PrivateFolder& folder = *socket.folder;
    const sockaddr_un address = folder.socketAddress(socket.name);
    posix::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) posix::throwErrno(errno, {"cannot make the socket " + socket.path()});
    // A holder that is gone left it; we hold the lock.
    ::unlinkat(folder.fd(), socket.name.c_str(), 0);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0)
        posix::throwErrno(errno, {"cannot listen at " + socket.path()});
    GpioHolderSetup setup;
    setup.listener = listener.get();
    setup.folder = folder.fd();
    setup.socketName = socket.name;
    setup.lockName = lockName;
    setup.zeroes = zeroes;
    setup.lines = lines;
    for (const GpioHeldLines& part : held)
        setup.chips.push_back({part.chip, part.request.get(), part.firstOffset, part.count});
    try {
        starter.start(setup);
    } catch (...) {
        // Nobody will listen there: the next program starts a holder of its own.
        ::unlinkat(folder.fd(), socket.name.c_str(), 0);
        throw;
    }
}

// A connection to the holder at socket; none, with errno set, when nobody listens there. Throws
// std::system_error (EPERM) when the one listening is not of our own user. flags: SOCK_NONBLOCK
// for a connection that does not wait for a place in the listener's queue.
posix::UniqueFd connectTo(const GpioHolderSocket& socket, int flags = 0) {
    const sockaddr_un address = socket.folder->socketAddress(socket.name);
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    if (!fd) posix::throwErrno(errno, {"cannot make a socket"});
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    const std::optional<uid_t> user = posix::peerUid(fd.get());
    if (user != ::geteuid())
        posix::throwErrno(
            EPERM, {.what = "refusing the holder of the GPIO lines at " + socket.path(),
                    .remedy = "end the program that listens there",
                    .reason = user ? "it is a program of " + posix::userName(*user) + ", not yours"
                                   : "its user is not known"});
    return fd;
}

// Waits at most a few seconds for fd to have something to read.
bool answers(int fd) {
    pollfd wait{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&wait, 1, 5000)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

[[noreturn]] void notAHolder(const GpioHolderSocket& socket,
                             const char* reason = "it does not answer as one") {
    posix::throwErrno(EPROTO, {.what = "the holder of the GPIO lines at " + socket.path(),
                               .remedy = "end the program that listens there",
                               .reason = reason});
}

// The private folder, opened and checked, for the holders' sockets.
std::shared_ptr<const PrivateFolder> holdersFolder() {
    return std::make_shared<const PrivateFolder>("for the holder of GPIO lines");
}

}  // namespace

GpioHolderSocket gpioHolderSocket(const std::string& name) { return {holdersFolder(), name}; }

std::vector<GpioHolderSocket> gpioHolderSockets() {
    const auto folder = holdersFolder();
    std::vector<GpioHolderSocket> sockets;
    for (std::string& name : folder->socketsNamed("gpio-"))
        sockets.push_back({folder, std::move(name)});
    return sockets;
}

GpioHolderLink::GpioHolderLink(const GpioHolderSocket& socket, bool zeroes,
                               const GpioHolderStarter& starter, const std::string& lines,
                               const std::function<std::vector<GpioHeldLines>()>& request) {
    const std::string lockName = socket.name + ".lock";
    const std::string lockPath = socket.folder->pathOf(lockName);
    posix::UniqueFd lock(::openat(socket.folder->fd(), lockName.c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!lock) posix::throwErrno(errno, {"cannot open " + lockPath});
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) posix::throwErrno(errno, {"cannot lock " + lockPath});
    socket_ = connectTo(socket);
    if (!socket_) {
        if (errno != ENOENT && errno != ECONNREFUSED)
            posix::throwErrno(errno, {"cannot connect to " + socket.path()});
        std::vector<GpioHeldLines> held = request();
        startHolder(socket, lockName, held, zeroes, starter, lines);
        socket_ = connectTo(socket);
        if (!socket_) posix::throwErrno(errno, {"cannot connect to " + socket.path()});
    }
    // Connected: the holder cannot end before it has served us. The lock goes before the
    // handshake, so that a holder waiting for it to end (and seeing us) is not kept waiting.
    lock.reset();
    if (!sendAll(socket_.get(), &kUse, 1) || !answers(socket_.get())) notAHolder(socket);
    HandOver handed(kMaxChips);
    handed.byte = 0;
    msghdr& message = handed.message;
    if (::recvmsg(socket_.get(), &message, MSG_CMSG_CLOEXEC) != 1 || handed.byte != kUse)
        notAHolder(socket);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            requests_.emplace_back(fd);
        }
    }
    if (requests_.empty() || (message.msg_flags & MSG_CTRUNC)) notAHolder(socket);
    // Only a request of lines is taken as the lines: anything else (a file, a socket, another
    // device) would have our writes go wherever the one at the other end chose.
    for (const posix::UniqueFd& fd : requests_)
        if (!starter.isRequest || !starter.isRequest(fd.get()))
            notAHolder(socket, "it hands over something that is not a request of GPIO lines");
}

GpioHolderLink::~GpioHolderLink() { sendAll(socket_.get(), &kGoodbye, 1); }

GpioHolderAnswer askGpioHolder(const GpioHolderSocket& socket) {
    GpioHolderAnswer answer;
    // Nor does it wait for a place in a full queue: something listens there that accepts nobody.
    posix::UniqueFd fd;
    try {
        fd = connectTo(socket, SOCK_NONBLOCK);
    } catch (const std::system_error& e) {
        // Another user's: listed as such, never asked.
        answer.listening = true;
        answer.problem = e.what();
        return answer;
    }
    answer.listening = fd || errno == EAGAIN;
    if (!fd) {
        if (answer.listening) answer.problem = "did not answer: its queue is full";
        return answer;
    }
    if (!sendAll(fd.get(), &kAsk, 1)) {
        answer.problem = "closed the connection without answering";
        return answer;
    }
    // The whole answer within one deadline, whatever the peer sends or withholds.
    Answer received;
    GpioHolderAnswerHeader header;
    GpioHolderState state;
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got < received.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fd.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            answer.problem = "did not answer within 1 s";
            return answer;
        }
        const ssize_t n =
            ::recv(fd.get(), received.data() + got, received.size() - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got < sizeof(GpioHolderAnswerHeader)) continue;
        std::memcpy(&header, received.data(), sizeof header);
        if (header.magic != kGpioHolderAnswerMagic) {
            answer.problem =
                "answered in a form this parport does not read (a holder older "
                "than this package, or no holder of ours)";
            return answer;
        }
        if (header.version != kGpioHolderAnswerVersion) {
            answer.problem = "answered as version " + std::to_string(header.version) +
                             " of the holder, which this parport does not read";
            return answer;
        }
        if (header.size != sizeof(GpioHolderState)) break;
    }
    if (got < received.size() || header.size != sizeof(GpioHolderState)) {
        answer.problem = "did not answer as a holder of ours";
        return answer;
    }
    std::memcpy(&state, received.data() + sizeof header, sizeof state);
    state.lines.back() = 0;
    answer.state = state;
    return answer;
}

}  // namespace portlib
