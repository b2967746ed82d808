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
    const int fd = ::accept4(setup.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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

// What the holder answers kAsk with: the header, then the state, with nothing between.
using Answer = std::array<char, sizeof(GpioHolderAnswerHeader) + sizeof(GpioHolderState)>;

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
    return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

// Milliseconds on the monotonic clock (clock_gettime is safe after fork).
std::int64_t nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// How long a connection may stay without saying kUse: one that asks is answered at once, and a
// program says kUse as it connects.
constexpr std::int64_t kUnsaidMs = 2000;

// The holder's life, in the grandchild of the program that started it: only calls that are safe
// after fork in a program with threads, nothing allocated. It never waits on a peer: every
// socket is non-blocking, an answer that does not fit at once drops that peer, and connections
// that are no program are closed after kUnsaidMs, so no peer can keep it from zeroing the lines
// of a program that vanished. Ends with _exit.
[[noreturn]] void runHolder(const HolderSetup& setup) {
    struct Connection {
        int fd = -1;
        bool program = false;  // said kUse
        bool goodbye = false;  // said kGoodbye
        std::int64_t since = 0;
    };
    std::array<Connection, kMaxPrograms> connections{};
    unsigned programs = 0, open = 0;
    const int lock = ::openat(setup.folder, setup.lockName.data(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const auto drop = [&](Connection& c) {
        // Gone: a program that said no goodbye has vanished, and its lines go dark.
        if (c.program) {
            --programs;
            if (!c.goodbye && setup.zeroes) zero(setup);
        }
        ::close(c.fd);
        c = {};
        --open;
    };
    for (;;) {
        // With no program, the end is checked again each second; else the wait ends when the
        // oldest connection that is no program is due to be closed.
        int timeout = open == 0 ? 1000 : -1;
        const std::int64_t now = nowMs();
        for (const Connection& c : connections)
            if (c.fd >= 0 && !c.program) {
                const std::int64_t left = std::max<std::int64_t>(c.since + kUnsaidMs - now, 0);
                if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
            }
        // With every place taken, new connections wait in the listener's queue for one.
        std::array<pollfd, kMaxPrograms + 1> watched{};
        watched[0] = {setup.listener, static_cast<short>(open < kMaxPrograms ? POLLIN : 0), 0};
        for (std::size_t i = 0; i < kMaxPrograms; ++i)
            watched[i + 1] = {connections[i].fd, POLLIN, 0};
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        // A listener that fails serves nobody again: the holder ends, and the kernel lets the
        // lines go.
        if ((ready < 0 && errno != EINTR) ||
            (ready > 0 && (watched[0].revents & (POLLERR | POLLNVAL))))
            ::_exit(1);
        bool left = false;
        // Programs first: a vanished one's lines are zeroed before anyone else is heard.
        for (const bool programsPass : {true, false})
            for (std::size_t i = 0; ready > 0 && i < kMaxPrograms; ++i) {
                Connection& c = connections[i];
                if (c.fd < 0 || c.program != programsPass || !watched[i + 1].revents) continue;
                char said[64];
                const ssize_t n = ::recv(c.fd, said, sizeof said, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // One answer per read, however many times it was asked in it.
                bool asked = false, served = n > 0;
                for (ssize_t k = 0; k < n && served; ++k) {
                    if (said[k] == kUse && !c.program) {
                        served = c.program = handOver(c.fd, setup);
                        programs += c.program ? 1 : 0;
                    } else if (said[k] == kAsk && !c.program) {
                        asked = true;
                    } else if (said[k] == kGoodbye) {
                        c.goodbye = true;
                    }
                }
                if (served && asked) {
                    const GpioHolderAnswerHeader header;
                    const GpioHolderState state = stateOf(setup, programs);
                    Answer answer;
                    std::memcpy(answer.data(), &header, sizeof header);
                    std::memcpy(answer.data() + sizeof header, &state, sizeof state);
                    served =
                        ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                        static_cast<ssize_t>(answer.size());
                }
                // A peer gone, or one whose answer does not fit at once because it reads none.
                if (served) continue;
                drop(c);
                left = true;
            }
        const std::int64_t later = nowMs();
        for (Connection& c : connections)
            if (c.fd >= 0 && !c.program && later - c.since >= kUnsaidMs) {
                drop(c);
                left = true;
            }
        if (open < kMaxPrograms && ready > 0 && (watched[0].revents & POLLIN)) {
            const int fd = acceptOwn(setup);
            for (auto& c : connections)
                if (fd >= 0 && c.fd < 0) {
                    c = {fd, false, false, later};
                    ++open;
                    break;
                }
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

// The second fork, in the child of a program with threads: glibc's _Fork (2.34 on) runs no
// handler registered with pthread_atfork and is safe in a signal handler; fork elsewhere.
pid_t detachedFork() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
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
        if (detachedFork() != 0) ::_exit(0);
        // The holder keeps no folder busy (a mount the program was started in).
        if (::chdir("/") != 0) ::_exit(1);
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
