// SPDX-License-Identifier: MIT
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWinEventNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "panel/signals.h"
#include "panel/window.h"
#include "win32/error.h"

namespace panel {

namespace {

constexpr DWORD kNoEvent = ~DWORD{0};
// How long the console handler waits for the port to be written. Windows ends a process whose
// console is closed some 5 s after the event at the latest.
constexpr DWORD kWaitMs = 4000;

// The handler runs on a thread of the system's, at any moment, also while the process ends: the
// two events live as long as the process and are never closed.
HANDLE requestEvent = nullptr;  // set by the handler: an event is waiting in pendingEvent
HANDLE doneEvent = nullptr;     // set by the user-interface thread: the port has been written
std::atomic<bool> active{false};
std::atomic<DWORD> pendingEvent{kNoEvent};

BOOL WINAPI onConsoleControl(DWORD type) {
    if (!active.load()) return FALSE;  // Windows' own handling: the process ends
    DWORD none = kNoEvent;
    pendingEvent.compare_exchange_strong(none, type);
    ::SetEvent(requestEvent);
    ::WaitForSingleObject(doneEvent, kWaitMs);
    return TRUE;
}

int signalFor(DWORD consoleEvent) {
    switch (consoleEvent) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:  // the console closed, logging off, shutting down
            return SIGTERM;
    }
}

}  // namespace

// The console handler and the native event filter that sees the end of the session.
class EndingSignals::Platform final : public QAbstractNativeEventFilter {
public:
    explicit Platform(PanelWindow& window);
    ~Platform() override;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    int received() const { return received_; }
    void raiseReceived();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void onConsoleEvent();
    void end(int signal);

    PanelWindow& window_;
    std::unique_ptr<QWinEventNotifier> notifier_;
    int received_ = 0;
    bool byConsole_ = false;
};

EndingSignals::Platform::Platform(PanelWindow& window) : window_(window) {
    if (active.load()) throw std::logic_error("only one EndingSignals may be alive at a time");
    if (!requestEvent) requestEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!doneEvent) doneEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!requestEvent || !doneEvent)
        win32::throwLastError("cannot make the events of the console handler");
    ::ResetEvent(doneEvent);
    pendingEvent.store(kNoEvent);

    notifier_ = std::make_unique<QWinEventNotifier>(requestEvent);
    QObject::connect(notifier_.get(), &QWinEventNotifier::activated, notifier_.get(),
                     [this] { onConsoleEvent(); });
    if (!::SetConsoleCtrlHandler(onConsoleControl, TRUE))
        win32::throwLastError("cannot install the console handler");
    active.store(true);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
}

EndingSignals::Platform::~Platform() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
    active.store(false);
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    // A handler still waiting is let go.
    ::SetEvent(doneEvent);
}

void EndingSignals::Platform::onConsoleEvent() {
    const DWORD type = pendingEvent.load();
    if (type != kNoEvent && received_ == 0 && !window_.ended()) {
        byConsole_ = true;
        end(signalFor(type));
    }
    ::SetEvent(doneEvent);
}

bool EndingSignals::Platform::nativeEventFilter(const QByteArray& eventType, void* message,
                                                qintptr* result) {
    if (eventType != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    // Only once the session really ends (wParam TRUE): after WM_QUERYENDSESSION it may still be
    // called off. Windows ends the process soon after this message has been handled.
    if (msg->message != WM_ENDSESSION || !msg->wParam) return false;
    end(SIGTERM);
    *result = 0;
    return true;
}

void EndingSignals::Platform::end(int signal) {
    // Only what ends the program counts; an event while the program is already ending (by a way
    // out, a failure or an earlier event) changes nothing.
    if (received_ != 0 || window_.ended()) return;
    received_ = signal;
    window_.endOnSignal(signal);
}

void EndingSignals::Platform::raiseReceived() {
    if (received_ == 0 || !byConsole_) return;
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

EndingSignals::EndingSignals(PanelWindow& window) : platform_(std::make_unique<Platform>(window)) {}

EndingSignals::~EndingSignals() = default;

int EndingSignals::received() const { return platform_->received(); }

void EndingSignals::raiseReceived() { platform_->raiseReceived(); }

int caughtEndingSignal() { return 0; }

void ignoreBrokenPipes() {}

}  // namespace panel
