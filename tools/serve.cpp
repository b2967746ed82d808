// SPDX-License-Identifier: MIT
#include "tools/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "errorline.h"
#include "hexaddress.h"
#include "libinpout32/device.h"
#include "libinpout32/link/linksession.h"
#include "posix/endingsignals.h"

namespace parport {

namespace {

using Clock = std::chrono::steady_clock;
using portlib::link::Session;

// How often the watched registers are read, as the panels read theirs.
constexpr auto kPollInterval = std::chrono::milliseconds(1);
// Output the client has not taken: past this much it is not reading, and the link is lost.
constexpr std::size_t kMaxPending = 1 << 20;

volatile std::sig_atomic_t endingSignal = 0;

void report(const std::string& text) { portlib::printError("serve: " + text); }

// Writes what it can of out to standard output without waiting; false when the client has gone.
bool flush(std::string& out) {
    while (!out.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Sends the rest of out, waiting up to a second for the client to take it (a last Error).
void flushLast(std::string& out) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (!out.empty() && flush(out) && !out.empty() && Clock::now() < deadline) {
        pollfd writable{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&writable, 1, 100);
    }
}

int lost(Session& session, const std::string& why) {
    if (!session.opened()) {
        report("the link ended before the port was opened: " + why);
        return 1;
    }
    const std::string failed = session.zero();
    report("the link was lost (" + why + "): the data register " +
           portlib::hexAddress(portlib::link::kDataRegister) +
           (failed.empty() ? " has been set to 0" : " could not be set to 0: " + failed));
    return 1;
}

std::unique_ptr<portlib::Backend> openServed(const char* setting) {
    if (portlib::parseDevice(setting).kind == portlib::Device::Kind::Ssh)
        throw std::invalid_argument(std::string("parport serve serves a port of this machine; "
                                                "INPOUT32_DEVICE=") +
                                    setting + " names one on another");
    return portlib::openBackend(setting);
}

}  // namespace

int serve(const std::optional<std::string>& device) {
    if (::isatty(STDOUT_FILENO)) {
        report(
            "speaks the link protocol on standard input and output, for the port library of "
            "another machine, which starts it through ssh (INPOUT32_DEVICE=ssh:HOST there); its "
            "output is not for a terminal");
        return 2;
    }
    // A client that has gone makes a write fail, not end the server before it zeroes the port;
    // an ending signal is a lost link.
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction ending {};
    ending.sa_handler = [](int signal) { endingSignal = signal; };
    sigemptyset(&ending.sa_mask);
    for (const int signal : posix::kEndingSignals) ::sigaction(signal, &ending, nullptr);
    // What the client does not take at once waits in out, so the clock keeps running.
    ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);

    const std::string setting = device ? *device : "";
    const char* const chosen = device ? setting.c_str() : std::getenv("INPOUT32_DEVICE");
    Session session([chosen] { return openServed(chosen); });
    std::string out = Session::greeting();
    auto lastHeard = Clock::now();
    auto nextPoll = lastHeard + kPollInterval;
    char buffer[65536];
    for (;;) {
        if (!flush(out)) return lost(session, "the client has gone");
        switch (session.state()) {
            case Session::State::Goodbye:
                flushLast(out);
                return 0;
            case Session::State::Failed:
                flushLast(out);
                report(session.failure());
                if (session.opened()) session.zero();
                return 1;
            case Session::State::Greeting:
            case Session::State::Serving:
                break;
        }
        if (endingSignal) return lost(session, "ended by signal " + std::to_string(endingSignal));
        const auto now = Clock::now();
        if (now - lastHeard > portlib::link::kServerPatience)
            return lost(session, "nothing heard for 3 s");
        if (out.size() > kMaxPending) return lost(session, "the client does not read");

        auto wake = lastHeard + portlib::link::kServerPatience;
        if (session.watching()) wake = std::min(wake, nextPoll);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        pollfd streams[2] = {{STDIN_FILENO, POLLIN, 0},
                             {STDOUT_FILENO, static_cast<short>(out.empty() ? 0 : POLLOUT), 0}};
        ::poll(streams, 2, static_cast<int>(std::max<long long>(wait, 0)));
        if (streams[0].revents != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return lost(session, "it ended without a goodbye");
            if (n > 0) {
                session.receive({buffer, static_cast<std::size_t>(n)}, out);
                lastHeard = Clock::now();
            }
        }
        if (Clock::now() >= nextPoll) {
            session.poll(out);
            nextPoll = Clock::now() + kPollInterval;
        }
    }
}

}  // namespace parport
