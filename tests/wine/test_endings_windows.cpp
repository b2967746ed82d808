// SPDX-License-Identifier: MIT
// The Windows ways out in-process, run under Wine: a console event sent to this process, and the
// end of the session as Windows delivers it to a window, end a real botones window with the port
// calls recorded.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QTest>
#include <csignal>

#include "botones/form1.h"
#include "panel/signals.h"
#include "support/windowtest.h"

using testing_support::toList;

namespace {

// A message as the window procedure hands it to the native event filters installed now; true
// when one of them took it.
bool deliver(UINT message, WPARAM wParam) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = ENDSESSION_LOGOFF;
    qintptr result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg,
                                                                   &result);
}

}  // namespace

class TestEndingsWindows : public QObject, testing_support::WindowTest<botones::Form1> {
    Q_OBJECT

private slots:
    // Console events reach the processes of a console: this test needs one of its own.
    void initTestCase() {
        ::FreeConsole();
        QVERIFY(::AllocConsole());
    }
    void init() {
        start();
        window_->load();
        window_->show();
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32}));
    }
    void cleanup() { stop(); }

    // Ctrl+C in the program's console. (Wine's console generates no Ctrl+Break for a whole
    // console, and no close of it; they take the same way through the handler.)
    void ctrlCZeroesThePortAndEnds() {
        panel::EndingSignals endings(*window_);
        QVERIFY(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        QTRY_VERIFY(window_->ended());
        QCOMPARE(endings.received(), SIGINT);
        QCOMPARE(window_->exitStatus(), 128 + SIGINT);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));
        QVERIFY(presenter_->shown.empty());
    }

    // Only the end that is no longer called off counts: WM_QUERYENDSESSION and a WM_ENDSESSION
    // that says the session goes on change nothing.
    void theEndOfTheSessionZeroesThePortAndEnds() {
        panel::EndingSignals endings(*window_);
        QVERIFY(!deliver(WM_QUERYENDSESSION, 0));
        QVERIFY(!deliver(WM_ENDSESSION, FALSE));
        QVERIFY(!window_->ended());
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32}));

        QVERIFY(deliver(WM_ENDSESSION, TRUE));
        QVERIFY(window_->ended());
        QCOMPARE(endings.received(), SIGTERM);
        QCOMPARE(window_->exitStatus(), 128 + SIGTERM);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));
        QVERIFY(deliver(WM_ENDSESSION, TRUE));  // a second one writes nothing more
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));
    }
};

QTEST_MAIN(TestEndingsWindows)
#include "test_endings_windows.moc"
