// SPDX-License-Identifier: MIT
// Ending a panel program on Windows the way its close request ends it, so that the port is never
// left driven: Ctrl+C, Ctrl+Break or closing the console of a program that has one, and the end
// of the user's session (logging off, shutting down).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWinEventNotifier;

namespace panel {

class PanelWindow;

// While it lives, a console event (Ctrl+C, Ctrl+Break, closing the console, logging off, shutting
// down) and the end of the session (WM_ENDSESSION) end window's program as its close request does:
// Out32(puerto, 0) on the user-interface thread, then the program ends at once. The console
// handler runs on a thread of the system's: it only records the event, wakes the user-interface
// thread through a Windows event, and waits until the port has been written, since Windows ends
// the process as soon as the handler returns. The end of the session arrives on the
// user-interface thread and is handled there before it returns. Further events change nothing.
// One object at a time per process.
class EndingSignals final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Throws std::system_error (a WindowsError) when the handler cannot be set up,
    // std::logic_error when another object is alive.
    explicit EndingSignals(PanelWindow& window);
    // Removes the handler and the filter.
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The C signal number that stands for what ended the program (SIGINT for Ctrl+C, SIGBREAK
    // for Ctrl+Break, SIGTERM for a closed console or the end of the session), or 0.
    int received() const { return received_; }

    // When a console event ended the program, ends the process with the status Windows gives a
    // program that its console ended (STATUS_CONTROL_C_EXIT); returns otherwise.
    void raiseReceived();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void onConsoleEvent();
    void end(int signal);

    PanelWindow& window_;
    QWinEventNotifier* notifier_ = nullptr;
    int received_ = 0;
    bool byConsole_ = false;
};

// No port call on Windows waits for a port that another program holds, so none is ever cut short
// by a console event: always 0 (the POSIX build says which signal cut one short).
inline int caughtEndingSignal() { return 0; }

}  // namespace panel
