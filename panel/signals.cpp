// SPDX-License-Identifier: MIT
#include "panel/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "panel/window.h"
#include "posix/endingsignals.h"
#include "posix/error.h"
#include "posix/fd.h"

namespace panel {

namespace {

// Where the handler writes; -1 while no EndingSignals lives. Read inside the handler, so it must
// be lock-free.
std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The first ending signal caught since the object was made, 0 before.
std::atomic<int> caught{0};

// The thread that made the object, the user-interface thread. Set before any handler is
// installed.
pthread_t uiThread;

// Runs in whatever thread the signal lands on, at any moment: only async-signal-safe calls.
void onSignal(int signal) {
    const int savedErrno = errno;
    // A port call of the user-interface thread that waits for a port held by another program
    // looks for a signal sent to that thread (the port library holds the ending signals back
    // there while it waits): pass one caught elsewhere on to it.
    if (!::pthread_equal(::pthread_self(), uiThread)) {
        ::pthread_kill(uiThread, signal);
        errno = savedErrno;
        return;
    }
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    const auto byte = static_cast<unsigned char>(signal);
    const int fd = handlerFd.load(std::memory_order_relaxed);
    // A full socket already holds a signal to act on, so a failed write loses nothing. send()
    // with MSG_NOSIGNAL: a socket whose reading end is gone must not raise SIGPIPE here.
    if (fd >= 0 && ::send(fd, &byte, 1, MSG_NOSIGNAL) < 0) {
    }
    errno = savedErrno;
}

}  // namespace

// The signals, the socket their handler writes to and the handlers that were there before.
class EndingSignals::Platform {
public:
    explicit Platform(PanelWindow& window);
    ~Platform() { restoreHandlers(); }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    int received() const { return window_.endingSignal(); }
    void raiseReceived();

private:
    static constexpr auto& kSignals = posix::kEndingSignals;

    void onReadable();
    void restoreHandlers();

    PanelWindow& window_;
    posix::UniqueFd readEnd_, writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::array<bool, kSignals.size()> installed_{};
};

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

EndingSignals::Platform::Platform(PanelWindow& window) : window_(window) {
    if (handlerFd.load() >= 0)
        throw std::logic_error("only one EndingSignals may be alive at a time");
    int fds[2];
    // Non-blocking both ways: the handler must never wait, and the notifier drains the socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        posix::throwErrno(errno, {"cannot make the socket that carries the ending signals"});
    readEnd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
    uiThread = ::pthread_self();
    caught.store(0);
    handlerFd.store(writeEnd_.get());

    // A write to a standard error whose reader has gone must never end the program without the
    // way out that zeroes the port (main has done so already; this holds for any other caller).
    ignoreBrokenPipes();

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { onReadable(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) {
            restoreHandlers();
            posix::throwErrno(errno, {"cannot examine a signal's handler"});
        }
        // Whoever started us asked for this signal to be ignored (nohup, a background job).
        if (previous_[i].sa_handler == SIG_IGN) continue;
        if (::sigaction(kSignals[i], &action, nullptr) != 0) {
            restoreHandlers();
            posix::throwErrno(errno, {"cannot install a signal handler"});
        }
        installed_[i] = true;
    }
}

void EndingSignals::Platform::restoreHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    installed_ = {};
    handlerFd.store(-1);
    caught.store(0);
}

void EndingSignals::Platform::onReadable() {
    int first = 0;
    unsigned char byte = 0;
    while (::read(readEnd_.get(), &byte, 1) == 1)
        if (first == 0) first = byte;
    // Only the signal that ends the program counts; one that arrives while the program is already
    // ending (by a way out, a failure or an earlier signal) changes nothing.
    if (first == 0 || window_.ended()) return;
    window_.endOnSignal(first);
}

void EndingSignals::Platform::raiseReceived() {
    const int signal = received();
    if (signal == 0) return;
    restoreHandlers();
    std::fflush(nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // The default action of these signals ends the process; should it not, end as a shell would
    // report it.
    std::_Exit(128 + signal);
}

EndingSignals::EndingSignals(PanelWindow& window) : platform_(std::make_unique<Platform>(window)) {}

EndingSignals::~EndingSignals() = default;

int EndingSignals::received() const { return platform_->received(); }

void EndingSignals::raiseReceived() { platform_->raiseReceived(); }

int caughtEndingSignal() { return caught.load(); }

}  // namespace panel
