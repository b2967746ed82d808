// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpioholder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "posix/error.h"
#include "posix/group.h"
#include "posix/peer.h"

namespace portlib {

namespace {

// What a program says to the holder, one byte each.
constexpr char kUse = 'C';      // "hand me the lines": the program is counted until it goes
constexpr char kAsk = 'Q';      // "tell me about yourself" (parport list)
constexpr char kGoodbye = 'G';  // the program ends in order: its lines keep their levels

constexpr std::size_t kMaxChips = 13;     // thirteen lines are on thirteen chips at most
constexpr std::size_t kMaxPrograms = 64;  // connections the holder serves at once

// Everything the holder needs, in fixed storage: it allocates nothing after fork.
struct HolderSetup {
    int listener = -1;
    int folder = -1;  // the private folder, where the socket and the lock are
    uid_t user = 0;   // the only user it serves
    std::array<int, kMaxChips> chips{}, requests{};
    std::array<unsigned, kMaxChips> firstOffsets{}, counts{};
    std::size_t count = 0;
    bool zeroes = false;
    GpioHolderOps ops{};
    std::array<char, 200> lines{};
    std::array<char, sizeof(sockaddr_un::sun_path)> socketName{}, lockName{};
};

// The next connection to the listener, when it comes from the holder's own user; a connection
// of anyone else is closed unserved.
int acceptOwn(const HolderSetup& setup) {
    const int fd = ::accept4(setup.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 || posix::peerUid(fd) == setup.user) return fd;
    ::close(fd);
    return -1;
}

// The holder's own state, as askGpioHolder reports it.
GpioHolderState stateOf(const HolderSetup& setup, unsigned programs) {
    GpioHolderState state;
    state.pid = ::getpid();
    state.uid = ::getuid();
    state.programs = programs;
    unsigned shift = 0;
    for (std::size_t i = 0; i < setup.count; ++i) {
        std::uint64_t levels = 0;
        if (setup.ops.levels(setup.requests[i], &levels) == 0) state.levels |= levels << shift;
        shift += setup.counts[i];
    }
    state.count = shift;
    state.zeroes = setup.zeroes;
    state.lines = setup.lines;
    state.outputs = setup.count > 0 && setup.ops.isOutput(setup.chips[0], setup.firstOffsets[0]);
    return state;
}

// Whether the lines may be let go: inputs always; outputs once they are at 0 (or were never
// made outputs), so that a board's safe default applies only when nothing is lit.
bool mayLetGo(const HolderSetup& setup) {
    if (!setup.zeroes) return true;
    const GpioHolderState state = stateOf(setup, 0);
    return !state.outputs || state.levels == 0;
}

void zero(const HolderSetup& setup) {
    for (std::size_t i = 0; i < setup.count; ++i) setup.ops.zero(setup.requests[i]);
}

bool sendAll(int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The one byte and the descriptors that go with it, as the holder hands the requests over.
struct HandOver {
    char byte = kUse;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxChips)] = {};
    msghdr message{};

    // With room for count descriptors.
    explicit HandOver(std::size_t count) {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

// The requests, to a program, beside one byte.
bool handOver(int fd, const HolderSetup& setup) {
    HandOver handed(setup.count);
    msghdr& message = handed.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * setup.count);
    std::memcpy(CMSG_DATA(header), setup.requests.data(), sizeof(int) * setup.count);
    return ::sendmsg(fd, &message, MSG_NOSIGNAL) == 1;
}

// The holder's life, in the grandchild of the program that started it: only calls that are safe
// after fork in a program with threads. Ends with _exit.
[[noreturn]] void runHolder(const HolderSetup& setup) {
    struct Connection {
        int fd = -1;
        bool program = false;  // said kUse
        bool goodbye = false;  // said kGoodbye
    };
    std::array<Connection, kMaxPrograms> connections{};
    unsigned programs = 0, open = 0;
    const int lock = ::openat(setup.folder, setup.lockName.data(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    for (;;) {
        std::array<pollfd, kMaxPrograms + 1> watched{};
        watched[0] = {setup.listener, POLLIN, 0};
        for (std::size_t i = 0; i < kMaxPrograms; ++i)
            watched[i + 1] = {connections[i].fd, POLLIN, 0};
        // With no program, the end is checked again each second.
        const int ready = ::poll(watched.data(), watched.size(), open == 0 ? 1000 : -1);
        // A listener that fails serves nobody again: the holder ends, and the kernel lets the
        // lines go.
        if ((ready < 0 && errno != EINTR) ||
            (ready > 0 && (watched[0].revents & (POLLERR | POLLNVAL))))
            ::_exit(1);
        bool left = false;
        if (ready > 0 && (watched[0].revents & POLLIN)) {
            const int fd = acceptOwn(setup);
            Connection* free = nullptr;
            for (auto& c : connections)
                if (c.fd < 0) {
                    free = &c;
                    break;
                }
            if (fd >= 0 && free) {
                *free = {fd, false, false};
                ++open;
            } else if (fd >= 0) {
                ::close(fd);  // too many at once: that program is told nothing, and refuses
            }
        }
        for (std::size_t i = 0; ready > 0 && i < kMaxPrograms; ++i) {
            Connection& c = connections[i];
            if (c.fd < 0 || !watched[i + 1].revents) continue;
            char said[16];
            const ssize_t n = ::recv(c.fd, said, sizeof said, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            for (ssize_t k = 0; k < n; ++k) {
                if (said[k] == kUse && !c.program) {
                    c.program = handOver(c.fd, setup);
                    programs += c.program ? 1 : 0;
                } else if (said[k] == kAsk) {
                    const GpioHolderState state = stateOf(setup, programs);
                    sendAll(c.fd, &state, sizeof state);
                } else if (said[k] == kGoodbye) {
                    c.goodbye = true;
                }
            }
            if (n > 0) continue;
            // Gone: a program that said no goodbye has vanished, and its lines go dark.
            if (c.program) {
                --programs;
                if (!c.goodbye && setup.zeroes) zero(setup);
            }
            ::close(c.fd);
            c = {};
            --open;
            left = true;
        }
        if (open > 0 || !(left || ready == 0) || !mayLetGo(setup)) continue;
        // Under the lock that programs take to connect or start a holder: a program that
        // connected in the meantime keeps this holder, else the socket goes with it.
        if (lock >= 0) ::flock(lock, LOCK_EX);
        pollfd pending{setup.listener, POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0 || !(pending.revents & POLLIN)) {
            ::unlinkat(setup.folder, setup.socketName.data(), 0);
            ::_exit(0);
        }
        if (lock >= 0) ::flock(lock, LOCK_UN);
    }
}

// Every descriptor but keep closed, and the standard ones on /dev/null: a holder keeps no
// program's pipe or window connection open.
void closeAllBut(std::array<int, 2 * kMaxChips + 2> keep, std::size_t count) {
    std::sort(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(count));
    unsigned next = 3;
    for (std::size_t i = 0; i <= count; ++i) {
        const unsigned until = i < count ? static_cast<unsigned>(keep[i]) : ~0u;
        if (until > next) ::close_range(next, until - 1, 0);
        if (i < count) next = static_cast<unsigned>(keep[i]) + 1;
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
}

// Starts the holder of held, listening at socket: forked twice, so that it belongs to no
// program and leaves no child to reap.
void startHolder(const GpioHolderSocket& socket, const std::string& lockName,
                 const std::vector<GpioHeldLines>& held, bool zeroes, const GpioHolderOps& ops,
                 const std::string& lines) {
    if (held.size() > kMaxChips) posix::throwErrno(EINVAL, {"too many GPIO chips to hold"});
    const PrivateFolder& folder = *socket.folder;
    const sockaddr_un address = folder.socketAddress(socket.name);
    HolderSetup setup;
    if (socket.name.size() >= setup.socketName.size() || lockName.size() >= setup.lockName.size())
        posix::throwErrno(ENAMETOOLONG, {"cannot use the socket " + socket.path()});
    posix::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) posix::throwErrno(errno, {"cannot make the socket " + socket.path()});
    // A holder that is gone left it; we hold the lock.
    ::unlinkat(folder.fd(), socket.name.c_str(), 0);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0)
        posix::throwErrno(errno, {"cannot listen at " + socket.path()});
    setup.listener = listener.get();
    setup.folder = folder.fd();
    setup.user = ::geteuid();
    setup.count = held.size();
    setup.zeroes = zeroes;
    setup.ops = ops;
    lines.copy(setup.lines.data(), setup.lines.size() - 1);
    socket.name.copy(setup.socketName.data(), setup.socketName.size() - 1);
    lockName.copy(setup.lockName.data(), setup.lockName.size() - 1);
    std::array<int, 2 * kMaxChips + 2> keep{};
    std::size_t kept = 0;
    const auto keepOpen = [&](int fd) {
        if (fd > 2) keep[kept++] = fd;
    };
    keepOpen(listener.get());
    keepOpen(folder.fd());
    for (std::size_t i = 0; i < held.size(); ++i) {
        setup.chips[i] = held[i].chip;
        setup.requests[i] = held[i].request.get();
        setup.firstOffsets[i] = held[i].firstOffset;
        setup.counts[i] = held[i].count;
        keepOpen(held[i].chip);
        keepOpen(held[i].request.get());
    }
    const pid_t child = ::fork();
    if (child < 0) posix::throwErrno(errno, {"cannot start the holder of the GPIO lines"});
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        closeAllBut(keep, kept);
        runHolder(setup);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// A connection to the holder at socket; none, with errno set, when nobody listens there. Throws
// std::system_error (EPERM) when the one listening is not of our own user.
posix::UniqueFd connectTo(const GpioHolderSocket& socket) {
    const sockaddr_un address = socket.folder->socketAddress(socket.name);
    posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
                               const GpioHolderOps& ops, const std::string& lines,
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
        const std::vector<GpioHeldLines> held = request();
        startHolder(socket, lockName, held, zeroes, ops, lines);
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
        if (!ops.isRequest || !ops.isRequest(fd.get()))
            notAHolder(socket, "it hands over something that is not a request of GPIO lines");
}

GpioHolderLink::~GpioHolderLink() { sendAll(socket_.get(), &kGoodbye, 1); }

std::optional<GpioHolderState> askGpioHolder(const GpioHolderSocket& socket) {
    const posix::UniqueFd fd = connectTo(socket);
    if (!fd || !sendAll(fd.get(), &kAsk, 1) || !answers(fd.get())) return std::nullopt;
    GpioHolderState state;
    if (::recv(fd.get(), &state, sizeof state, MSG_WAITALL) != sizeof state) return std::nullopt;
    return state;
}

}  // namespace portlib
