// SPDX-License-Identifier: MIT
// Ending a panel program on SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl+C or Ctrl+\ in its
// terminal, kill, logging out) the way its close request ends it, so that the port is never left
// driven.
#pragma once

#ifdef _WIN32
#include "panel/signals_windows.h"
#else

#include <signal.h>

#include <QObject>
#include <array>

#include "posix/fd.h"

class QSocketNotifier;

namespace panel {

class PanelWindow;

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT end window's program as its close request
// does: Out32(puerto, 0) on the user-interface thread, then the program ends at once. The handler
// only writes the signal's number into a socket; a notifier reads it in the event loop (or in any
// event processing of a running handler) and ends the window there. A signal that lands on
// another thread is passed on to the user-interface thread, so that a port call waiting there is
// interrupted. Further signals change nothing. A signal that was already ignored when the object
// was made (nohup, a background job) stays ignored. SIGPIPE is ignored from then on, so that a
// write to a closed standard error fails instead of ending the program. One object at a time per
// process; make it on the user-interface thread.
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
    int received() const;

    // When a signal ended the program, raises it again with its default action so that whoever
    // started the program sees which signal ended it; returns only when none did.
    void raiseReceived();

    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

private:
    void onReadable();
    void restoreHandlers();

    PanelWindow& window_;
    posix::UniqueFd readEnd_, writeEnd_;
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::array<bool, kSignals.size()> installed_{};
};

// The first ending signal that the handler of the living EndingSignals has caught, or 0: set at
// once, before the event loop has acted on it. A port call that fails with such a signal pending
// was cut short by it.
int caughtEndingSignal();

}  // namespace panel

#endif  // _WIN32
