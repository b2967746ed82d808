// SPDX-License-Identifier: MIT
// Ending signals in-process: a real signal sent to this process ends a real window through the
// event loop, with the port calls recorded.
#include <signal.h>
#include <unistd.h>

#include <QSessionManager>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "botones/form1.h"
#include "datos/form1.h"
#include "efecto/form1.h"
#include "panel/lastzero.h"
#include "panel/signals.h"
#include "support/windowtest.h"

using testing_support::toList;

namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void doNothing(int) {}

}  // namespace

class TestSignals : public QObject, testing_support::WindowTest<botones::Form1> {
    Q_OBJECT

private slots:
    void init() {
        start();
        window_->load();
        window_->show();
    }
    void cleanup() {
        // Never leave the hook armed: at this process's exit it would reach for the real port.
        panel::disarmLastResortZero();
        stop();
    }

    void aSignalZeroesThePortAndEndsAtOnce_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("second");
        QTest::newRow("SIGTERM") << SIGTERM << SIGINT;
        QTest::newRow("SIGINT") << SIGINT << SIGHUP;
        QTest::newRow("SIGHUP") << SIGHUP << SIGTERM;
        QTest::newRow("SIGQUIT") << SIGQUIT << SIGTERM;
    }
    void aSignalZeroesThePortAndEndsAtOnce() {
        QFETCH(int, signal);
        QFETCH(int, second);
        panel::EndingSignals endingSignals(*window_);
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32}));

        ::kill(::getpid(), signal);
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 128 + signal);
        QCOMPARE(endingSignals.received(), signal);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));
        QVERIFY(!window_->Timer1->isActive());

        // A second signal while ending, then time for ticks: nothing more reaches the port.
        const auto callsAtEnd = port_->calls.size();
        ::kill(::getpid(), second);
        QTest::qWait(50);
        QCOMPARE(port_->calls.size(), callsAtEnd);
        QCOMPARE(endingSignals.received(), signal);
        QVERIFY(presenter_->shown.empty());
    }

    // A running handler that processes events (a sequence, an open box) ends there too.
    void aSignalEndsTheProgramFromInsideAHandler() {
        panel::EndingSignals endingSignals(*window_);
        presenter_->whileOpen = [this] {
            ::kill(::getpid(), SIGTERM);
            QTRY_VERIFY(window_->ended());
        };
        window_->mninfo->trigger();
        QVERIFY(window_->ended());
        QCOMPARE(toList(port_->writes()), QList<int>({0, 0}));
        QCOMPARE(endingSignals.received(), SIGTERM);
    }

    // efecto: a signal while a sequence runs ends it at its next event processing, with no
    // further step: the 0 is the last write.
    void aSignalEndsARunningSequence() {
        window_.reset();
        efecto::Form1 window;
        window.load();
        window.show();
        window.Slider1->setValue(0);
        port_->calls.clear();
        panel::EndingSignals endingSignals(window);
        // The signal comes once the sequence has taken a dozen steps, however slowly it runs.
        port_->during = [this, sent = false]() mutable {
            if (!sent && port_->writes().size() == 12) sent = ::kill(::getpid(), SIGTERM) == 0;
        };
        QTest::mouseClick(window.boton2, Qt::LeftButton);  // returns once the program has ended
        QVERIFY(window.ended());
        QCOMPARE(window.exitStatus(), 128 + SIGTERM);
        const auto writes = port_->writes();
        QVERIFY2(writes.size() > 10, "the sequence did not run");
        QCOMPARE(writes.back(), 0);
        // Everything before the 0 is a step of the left sequence.
        for (std::size_t i = 0; i + 1 < writes.size(); ++i)
            QCOMPARE(writes[i], std::int16_t(1 << (i % 8)));
    }

    // datos: a signal while its error message is open ends the program; the tick that opened
    // the message writes nothing after the 0.
    void aSignalWhileDatosRefusesANumber() {
        window_.reset();
        datos::Form1 window;
        window.load();
        window.show();
        panel::EndingSignals endingSignals(window);
        presenter_->whileOpen = [&window] {
            ::kill(::getpid(), SIGTERM);
            QTRY_VERIFY(window.ended());
        };
        window.escribirdatos->setText(QStringLiteral("300"));
        QTRY_VERIFY(window.ended());
        QCOMPARE(presenter_->shown.size(), 1u);
        QCOMPARE(window.escribirdatos->text(), QStringLiteral("300"));
        const auto writes = port_->writes();
        QCOMPARE(writes.back(), 0);
        QVERIFY(std::count(writes.begin(), writes.end(), 300) == 0);
    }

    // A signal that lands on another thread of the program reaches the window all the same.
    void aSignalOnAnotherThreadEndsTheProgram() {
        panel::EndingSignals endingSignals(*window_);
        std::thread([] { ::raise(SIGTERM); }).join();
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 128 + SIGTERM);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 0}));
    }

    // A port call that waits for a port another program holds, cut short by an ending signal
    // (the library then fails it): the program ends as the signal asks, with no box to wait on
    // and no further port call.
    void aSignalCutsShortAWaitingPortCall() {
        panel::EndingSignals endingSignals(*window_);
        port_->during = [this] {
            port_->during = nullptr;
            ::raise(SIGTERM);  // handled on this thread before raise returns
            throw inpout::PortError("waiting for the port was interrupted by a signal");
        };
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 128 + SIGTERM);
        QCOMPARE(endingSignals.received(), SIGTERM);
        QTest::qWait(50);
        QCOMPARE(toList(port_->writes()), QList<int>({0}));
        QVERIFY(presenter_->shown.empty());
    }

    // Without a signal, the same failure is reported as any other.
    void aFailedPortCallWithoutASignalIsReported() {
        panel::EndingSignals endingSignals(*window_);
        port_->failFromNow();
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), EXIT_FAILURE);
        QCOMPARE(endingSignals.received(), 0);
        QCOMPARE(presenter_->shown.size(), 1u);
    }

    // The session manager ends the session: the close step.
    void theEndOfTheSessionTakesTheCloseStep() {
        auto* manager = qApp->findChild<QSessionManager*>();
        QVERIFY(manager);
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        emit qApp->commitDataRequest(*manager);
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), EXIT_SUCCESS);
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));
    }

    // exit() after the load step, which Qt calls by itself when the display connection breaks,
    // zeroes the port once; after a way out it writes nothing more.
    void theLastResortZeroWritesOnceUnlessAWayOutRan() {
        QTest::mouseClick(window_->boton[5], Qt::LeftButton);
        panel::armLastResortZero(window_->puerto, "botones");
        QVERIFY(panel::runLastResortZero());
        QVERIFY(!panel::runLastResortZero());
        QCOMPARE(toList(port_->writes()), QList<int>({0, 32, 0}));

        panel::armLastResortZero(window_->puerto, "botones");
        window_->mnexit->trigger();
        const auto afterExit = toList(port_->writes());
        QCOMPARE(afterExit.back(), 0);
        QVERIFY(!panel::runLastResortZero());
        QCOMPARE(toList(port_->writes()), afterExit);
    }

    // The port cannot be reached at the end: the program still ends, with no box to wait on.
    void aPortThatFailsAtTheEndStillEnds() {
        panel::EndingSignals endingSignals(*window_);
        port_->failFromNow();
        ::kill(::getpid(), SIGTERM);
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 128 + SIGTERM);
        QVERIFY(presenter_->shown.empty());
    }

    // A signal after another way out has ended the program is not the reason it ended.
    void aSignalAfterTheExitCommandChangesNothing() {
        panel::EndingSignals endingSignals(*window_);
        window_->mnexit->trigger();
        QVERIFY(window_->ended());
        const auto writes = port_->writes();
        ::kill(::getpid(), SIGTERM);
        QTest::qWait(50);
        QCOMPARE(endingSignals.received(), 0);
        QCOMPARE(window_->exitStatus(), EXIT_SUCCESS);
        QCOMPARE(toList(port_->writes()), toList(writes));
    }

    void handlersAreInstalledAndPutBack() {
        setHandler(SIGINT, doNothing);
        setHandler(SIGHUP, SIG_IGN);                 // as nohup leaves it
        const auto termBefore = handlerOf(SIGTERM);  // Qt Test's own
        {
            panel::EndingSignals endingSignals(*window_);
            QVERIFY(handlerOf(SIGINT) != doNothing);
            QVERIFY(handlerOf(SIGTERM) != termBefore);
            QVERIFY(handlerOf(SIGHUP) == SIG_IGN);
            ::kill(::getpid(), SIGHUP);
            QTest::qWait(50);
            QVERIFY(!window_->ended());
            QVERIFY_THROWS_EXCEPTION(std::logic_error, panel::EndingSignals{*window_});
        }
        QVERIFY(handlerOf(SIGINT) == doNothing);
        QVERIFY(handlerOf(SIGTERM) == termBefore);
        QVERIFY(handlerOf(SIGHUP) == SIG_IGN);
        setHandler(SIGINT, SIG_DFL);
        setHandler(SIGHUP, SIG_DFL);
    }
};

QTEST_MAIN(TestSignals)
#include "test_signals.moc"
