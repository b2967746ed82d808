// SPDX-License-Identifier: MIT
// The botones window driven for real on the offscreen platform, with its port calls recorded.
#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "botones/form1.h"
#include "support/windowtest.h"

using testing_support::kBlue;
using testing_support::kWhite;
using testing_support::toList;

namespace {

// Entry n is true when lamp n is blue. Every other colour counts as unlit, so a test that cares
// about white has to compare with kWhite itself.
QList<bool> litLamps(const botones::Form1& window) {
    QList<bool> lit;
    for (const panel::Lamp* lamp : window.lamps()) lit.append(lamp->color() == kBlue);
    return lit;
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, so each one gets a new port,
// presenter and window. start() does not call load(); a function that needs the loaded state does
// that itself.
class TestBotones : public QObject, testing_support::WindowTest<botones::Form1> {
    Q_OBJECT

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void loadZeroesThePortBeforeAnythingElse() {
        // The recorded space starts at zero, so the register is set to 255 first; otherwise the
        // final peek would pass without any write.
        port_->poke(888, 0xFF);
        window_->load();
        QCOMPARE(window_->puerto, 888);
        // No event loop has run since load(), so the timer has not fired and the single call is
        // the load step's own.
        QCOMPARE(port_->calls.size(), 1u);
        QVERIFY(port_->calls.front() == testing_support::out(888, 0));
        QCOMPARE(port_->peek(888), 0);
    }

    void frameIsAsDesigned() {
        showLoaded();
        QCOMPARE(window_->windowTitle(), QStringLiteral("Control Del Puerto Paralelo: Botones"));
        QCOMPARE(window_->centralWidget()->size(), QSize(498, 219));
        QVERIFY(!window_->windowIcon().isNull());
        QCOMPARE(window_->Timer1->interval(), 1);
        QVERIFY(window_->Timer1->isActive());

        // Bit 0 leftmost, bit 7 rightmost, each lamp centred under its button (the lamp row's
        // names and places: test_window.cpp).
        for (int n = 0; n < 8; ++n) {
            const QPushButton* button = window_->boton[static_cast<std::size_t>(n)];
            const panel::Lamp* lamp = window_->lamps()[static_cast<std::size_t>(n)];
            QCOMPARE(button->text(), QStringLiteral("Bit %1").arg(n));
            QCOMPARE(button->objectName(), QStringLiteral("boton(%1)").arg(n));
            QVERIFY(button->isCheckable() && !button->isChecked());
            QCOMPARE(lamp->geometry().center().x(), button->geometry().center().x());
            // Each button must lie strictly to the right of the one before, which gives the left
            // to right order of the bits.
            if (n > 0) QVERIFY(button->x() > window_->boton[static_cast<std::size_t>(n - 1)]->x());
        }
    }

    // Each row pairs the buttons clicked with the byte expected after each click, so both lists
    // have the same length.
    void clicksWriteTheBuiltByte_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<int>>("written");
        // Each click toggles one bit: 8 sets bit 3, 8 + 1 = 9 adds bit 0, and 9 - 8 = 1 clears bit
        // 3 again.
        QTest::newRow("press 3, press 0, release 3") << QList<int>{3, 0, 3} << QList<int>{8, 9, 1};
        QTest::newRow("press all in order")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{1, 3, 7, 15, 31, 63, 127, 255};
        // The releases subtract their bits from 255: 64 leaves 191, 1 leaves 190, 8 leaves 182,
        // 128 leaves 54, 2 leaves 52, 32 leaves 20, 4 leaves 16 and 16 leaves 0.
        QTest::newRow("press all, release all in another order")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 6, 0, 3, 7, 1, 5, 2, 4}
            << QList<int>{1, 3, 7, 15, 31, 63, 127, 255, 191, 190, 182, 54, 52, 20, 16, 0};
    }
    void clicksWriteTheBuiltByte() {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<int>, written);
        window_->load();
        window_->Timer1->stop();  // only the clicks' writes
        // Drops the load step's write of 0, which is not part of the expected list.
        port_->calls.clear();
        for (int index : clicks)
            QTest::mouseClick(window_->boton[static_cast<std::size_t>(index)], Qt::LeftButton);
        QCOMPARE(toList(port_->writes()), written);
        QCOMPARE(window_->valor, written.last());
        for (const auto& call : port_->calls) QCOMPARE(call.port, 888);
    }

    void lampsFollowThePortAndButtonsDoNot() {
        window_->load();
        QTest::mouseClick(window_->boton[1], Qt::LeftButton);
        // The lamps change at a timer tick and not at the click, so the comparison is retried
        // while the event loop runs.
        QTRY_COMPARE(litLamps(*window_), (QList<bool>{0, 1, 0, 0, 0, 0, 0, 0}));
        port_->poke(888, 37);  // another program changes the register
        // 37 is 32 + 4 + 1, so lamps 0, 2 and 5 are lit.
        QTRY_COMPARE(litLamps(*window_), (QList<bool>{1, 0, 1, 0, 0, 1, 0, 0}));
        QVERIFY(window_->boton[1]->isChecked());
        QVERIFY(!window_->boton[0]->isChecked());
        // valor still holds the byte built from the clicks, bit 1 alone, although the register now
        // reads 37.
        QCOMPARE(window_->valor, 2);
        QCOMPARE(window_->lamps()[1]->color(), kWhite);
    }

    void paintSetsEveryLamp_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<bool>>("lit");
        QTest::newRow("0") << 0 << QList<bool>{0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("255") << 255 << QList<bool>{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("37") << 37 << QList<bool>{1, 0, 1, 0, 0, 1, 0, 0};
        QTest::newRow("128") << 128 << QList<bool>{0, 0, 0, 0, 0, 0, 0, 1};
        // 0x3F00 has bits 8 to 13 set and a low byte of 0, so no lamp may light.
        QTest::newRow("bits above 7") << 0x3F00 << QList<bool>{0, 0, 0, 0, 0, 0, 0, 0};
    }
    void paintSetsEveryLamp() {
        QFETCH(int, value);
        QFETCH(QList<bool>, lit);
        // Starting from all blue shows that painting also clears lamps; with white ones, row 0
        // would pass even if nothing were painted.
        panel::paint(window_->lamps(), 255, kBlue);  // every lamp starts from another colour
        panel::paint(window_->lamps(), static_cast<std::int16_t>(value), kBlue);
        QCOMPARE(litLamps(*window_), lit);
        for (int n = 0; n < 8; ++n)
            if (!lit[n]) QCOMPARE(window_->lamps()[static_cast<std::size_t>(n)]->color(), kWhite);
    }

    void exitWritesZeroTwiceAndEnds() {
        window_->load();
        window_->show();
        QTest::mouseClick(window_->boton[3], Qt::LeftButton);
        window_->mnexit->trigger();
        const auto writes = port_->writes();
        // The first 0 comes from the load step, 8 from button 3 and the last two from the menu
        // action. Reads made by timer ticks do not appear, because writes() leaves them out.
        QCOMPARE(toList(writes), (QList<int>{0, 8, 0, 0}));
        QVERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 0);
        QVERIFY(!window_->isVisible());
    }

    void ctrlSExits() {
        window_->load();
        window_->show();
        // Qt matches a shortcut against the active window, so the key must wait until this window
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(window_->ended());
        QCOMPARE(port_->peek(888), 0);
    }

    void closingWritesZeroOnceAndEnds() {
        window_->load();
        window_->show();
        QTest::mouseClick(window_->boton[7], Qt::LeftButton);
        window_->close();
        // Closing gives a single 0 after the button's 128, where the menu action gives two.
        QCOMPARE(toList(port_->writes()), (QList<int>{0, 128, 0}));
        QVERIFY(window_->ended());
    }

    void informationShowsTheSameTextEachTime() {
        window_->load();
        window_->mninfo->trigger();
        window_->mninfo->trigger();
        QCOMPARE(presenter_->shown.size(), 2u);
        const QString expected =
            QStringLiteral("\rPara otros proyectos ") + QString::fromUtf8(panel::contactAddress());
        for (const auto& message : presenter_->shown) {
            // Both messages are compared with the same text, so one that grew from call to call
            // would fail at the second.
            QCOMPARE(message.text, expected);
            QCOMPARE(message.title, QStringLiteral("Puerto Paralelo"));
            QVERIFY(message.icon == panel::MessagePresenter::Icon::Information);
        }
        QVERIFY(!window_->ended());
    }

    void aPortThatFailsWhileRunningEndsTheProgramWithAReport() {
        window_->load();
        port_->failFromNow();
        // No button is clicked here, so the failing call comes from a timer tick; it needs the
        // event loop, which the retry runs.
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 1);
        QCOMPARE(presenter_->shown.size(), 1u);
        QVERIFY(presenter_->shown[0].icon == panel::MessagePresenter::Icon::Critical);
        // A Spanish headline first, then the reason as standard error shows it.
        QVERIFY(presenter_->shown[0].text.startsWith(
            QStringLiteral("No se puede usar el puerto paralelo.\r")));
        QVERIFY(presenter_->shown[0].text.endsWith(
            QStringLiteral("\r\rDetalle: the test port has gone away")));
        // A timer left running would call the failed port again at the next tick.
        QVERIFY(!window_->Timer1->isActive());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestBotones)
#include "test_botones.moc"
