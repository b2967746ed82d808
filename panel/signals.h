// Ending a panel program on SIGINT, SIGTERM and SIGHUP (Ctrl+C in its terminal, kill, logging
// out) the way its close request ends it, so that the port is never left driven.
#pragma once

#ifdef _WIN32
#include "signals_windows.h"
#else

#include <signal.h>

#include <QObject>
#include <array>

class QSocketNotifier;

namespace panel {

class PanelWindow;

// While it lives, SIGINT, SIGTERM and SIGHUP end window's program as its close request does:
// Out32(puerto, 0) on the user-interface thread, then the program ends at once. The handler only
// writes the signal's number into a socket; a notifier reads it in the event loop (or in any
// event processing of a running handler) and ends the window there. Further signals change
// nothing. A signal that was already ignored when the object was made (nohup, a background job)
// stays ignored. One object at a time per process.
class EndingSignals final : public QObject {
    Q_OBJECT
public:
    // Throws std::system_error when the socket or a handler cannot be set up, std::logic_error
    // when another object is alive.
    explicit EndingSignals(PanelWindow& window);
    // Puts back the handlers that were there before.
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal that ended the program, or 0.
    int received() const { return received_; }

    // When a signal ended the program, raises it again with its default action so that whoever
    // started the program sees which signal ended it; returns only when none did.
    void raiseReceived();

    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

private:
    class Socket {
    public:
        Socket() = default;
        Socket(const Socket&) = delete;
        Socket& operator=(const Socket&) = delete;
        ~Socket();
        int fd = -1;
    };

    void onReadable();
    void restoreHandlers();

    PanelWindow& window_;
    Socket readEnd_, writeEnd_;
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::array<bool, kSignals.size()> installed_{};
    int received_ = 0;
};

}  // namespace panel

#endif  // _WIN32
