// SPDX-License-Identifier: MIT
// Ending a panel program the way its close request ends it when the system asks it to end, so
// that the port is never left driven. On POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl+C or
// Ctrl+\ in its terminal, kill, logging out). On Windows: Ctrl+C, Ctrl+Break or closing the
// console of a program that has one, and the end of the user's session (logging off, shutting
// down). How each system delivers them is the private part of each platform's source
// (signals.cpp, signals_windows.cpp).
#pragma once

#include <memory>

namespace panel {

class PanelWindow;

// While it lives, what asks the program to end ends window's program as its close request does:
// Out32(puerto, 0) on the user-interface thread, then the program ends at once. Further requests
// change nothing. One object at a time per process; make it on the user-interface thread.
//
// POSIX: the handler only writes the signal's number into a socket; a notifier reads it in the
// event loop (or in any event processing of a running handler) and ends the window there. A
// signal that lands on another thread is passed on to the user-interface thread, so that a port
// call waiting there is interrupted. A signal that was already ignored when the object was made
// (nohup, a background job) stays ignored. SIGPIPE is ignored from then on, so that a write to a
// closed standard error fails instead of ending the program.
//
// Windows: the console handler runs on a thread of the system's: it only records the event, wakes
// the user-interface thread through a Windows event, and waits until the port has been written,
// since Windows ends the process as soon as the handler returns. The end of the session
// (WM_ENDSESSION) arrives on the user-interface thread, through a native event filter, and is
// handled there before it returns.
class EndingSignals final {
public:
    // Throws std::system_error when the handlers cannot be set up, std::logic_error when another
    // object is alive.
    explicit EndingSignals(PanelWindow& window);
    // Puts back the handlers that were there before.
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal number that stands for what ended the program, or 0. (Windows: SIGINT for
    // Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for a closed console or the end of the session.)
    int received() const;

    // When a signal ended the program, ends the process as that signal does: raised again with
    // its default action (POSIX), or with the status Windows gives a program that its console
    // ended (STATUS_CONTROL_C_EXIT). Returns only when nothing of the kind ended it.
    void raiseReceived();

private:
    class Platform;
    std::unique_ptr<Platform> platform_;
};

// Makes a write to a standard output or error whose reader has gone (a closed terminal, a
// session's log, a pipe closed early) fail with EPIPE instead of ending the program with SIGPIPE,
// to the end of the process. Called first in main, before Qt prints anything. Nothing to do on
// Windows, which has no such signal.
void ignoreBrokenPipes();

// The first ending signal that the handler of the living EndingSignals has caught, or 0: set at
// once, before the event loop has acted on it. A port call that fails with such a signal pending
// was cut short by it. Always 0 on Windows, where no port call waits for a port that another
// program holds.
int caughtEndingSignal();

}  // namespace panel
