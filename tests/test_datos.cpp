// SPDX-License-Identifier: MIT
// The datos window driven for real on the offscreen platform, with its port calls recorded.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include "datos/form1.h"
#include "support/windowtest.h"

using testing_support::kRed;
using testing_support::kWhite;
using testing_support::PortCall;
using testing_support::toList;

namespace {

using Icon = panel::MessagePresenter::Icon;

// The window with its tick callable, so that a test can run ticks one at a time.
class Window : public datos::Form1 {
public:
    using Form1::tick;
};

// Entry n is true when lamp n is red. A lamp that is neither red nor white makes the whole result
// an empty list, which cannot equal the eight entries a test expects.
QList<bool> litLamps(const datos::Form1& window) {
    QList<bool> lit;
    for (const panel::Lamp* lamp : window.lamps()) {
        if (lamp->color() != kRed && lamp->color() != kWhite) return {};  // neither colour
        lit.append(lamp->color() == kRed);
    }
    return lit;
}

}  // namespace

// The window under test is the subclass above, so these functions can call tick() directly. With
// Timer1 stopped, the number of ticks is exactly the number of calls, and the port record can be
// compared entry by entry.
class TestDatos : public QObject, testing_support::WindowTest<Window> {
    Q_OBJECT

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    // Checks run in three stages: the controls before load(), the load step's port call right
    // after it, and the title, size, timer and icon once the window is on the screen.
    void frameIsAsDesigned() {
        // Start captions, and places in pixels of the places designed in twips, each in its
        // container; before the load step starts the ticks, which change leerdatos.
        const struct {
            // The base class pointer lets one table hold frames, labels, boxes and buttons. A
            // widget's geometry is relative to its parent, so the container belongs to the
            // expected place.
            QWidget* control;
            QWidget* container;
            const char* name;
            QString text;
            QRect place;
        } controls[] = {
            {window_->Frame1,
             window_->centralWidget(),
             "Frame1",
             "Bus de Datos",
             {32, 16, 185, 169}},
            {window_->Label1, window_->Frame1, "Label1", "Valor Actual", {24, 40, 65, 17}},
            {window_->leerdatos, window_->Frame1, "leerdatos", " ", {104, 40, 49, 25}},
            {window_->Label2, window_->Frame1, "Label2", "Valor a Escribir", {24, 88, 73, 25}},
            {window_->escribirdatos, window_->Frame1, "escribirdatos", " ", {104, 88, 49, 19}},
            {window_->Command8, window_->Frame1, "Command8", "Info", {32, 120, 57, 25}},
            {window_->Frame5,
             window_->centralWidget(),
             "Frame5",
             "Estado Del Bus De Datos",
             {32, 192, 233, 73}},
            {window_->Command1,
             window_->centralWidget(),
             "Command1",
             "&Informacion",
             {40, 280, 73, 25}},
            {window_->Command4, window_->centralWidget(), "Command4", "&Salir", {40, 312, 57, 25}},
        };
        for (const auto& c : controls) {
            QCOMPARE(c.control->objectName(), QString::fromUtf8(c.name));
            QCOMPARE(c.control->parentWidget(), c.container);
            QCOMPARE(c.control->geometry(), c.place);
            // Each cast succeeds for its own kind of control and the others leave text alone. A
            // control of none of these kinds keeps an empty text, which matches no row of the
            // table.
            QString text;
            if (auto* frame = qobject_cast<QGroupBox*>(c.control)) text = frame->title();
            if (auto* label = qobject_cast<QLabel*>(c.control)) text = label->text();
            if (auto* box = qobject_cast<QLineEdit*>(c.control)) text = box->text();
            if (auto* button = qobject_cast<QPushButton*>(c.control)) text = button->text();
            QCOMPARE(text, c.text);
        }
        QCOMPARE(window_->escribirdatos->maxLength(), 4);
        // alignment() also carries vertical flags, so the mask keeps the horizontal part for the
        // comparison.
        QVERIFY((window_->escribirdatos->alignment() & Qt::AlignHorizontal_Mask) ==
                Qt::AlignHCenter);
        QVERIFY((window_->leerdatos->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter);
        QCOMPARE(window_->leerdatos->frameShape(), QFrame::Box);

        // The frames' caption fonts stay with the frames; the controls inside use the dialog font.
        QCOMPARE(window_->Frame1->font().pointSizeF(), 12.0);
        QVERIFY(window_->Frame1->font().bold());
        QCOMPARE(window_->Frame5->font().pointSizeF(), 8.25);
        QVERIFY(window_->Frame5->font().bold());
        // A Qt child widget takes over its parent's font unless it has its own, so the bold 12
        // point caption of Frame1 would otherwise spread to these controls.
        for (QWidget* inside :
             {static_cast<QWidget*>(window_->Label1), static_cast<QWidget*>(window_->escribirdatos),
              static_cast<QWidget*>(window_->Command8)}) {
            QVERIFY(!inside->font().bold());
            QCOMPARE(inside->font().pointSizeF(), 8.25);
        }

        port_->poke(888, 0xFF);
        window_->load();
        QCOMPARE(window_->puerto, 888);
        // The event loop has not run between load() and this line, so no tick can have added its
        // calls yet.
        QCOMPARE(port_->calls.size(), 1u);
        QVERIFY(port_->calls.front() == testing_support::out(888, 0));

        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Control del puerto paraleo: Datos"));
        QCOMPARE(window_->centralWidget()->size(), QSize(302, 371));
        QCOMPARE(window_->Timer1->interval(), 20);
        QVERIFY(window_->Timer1->isActive());
        // pixmap(64) may return an image smaller than 64 pixels, so the loops below take their
        // bounds from the image itself. One pixel of exactly kRed is enough, and the search stops
        // there.
        const QImage icon = window_->windowIcon().pixmap(64).toImage();
        bool redInIcon = false;
        for (int y = 0; y < icon.height() && !redInIcon; ++y)
            for (int x = 0; x < icon.width() && !redInIcon; ++x)
                redInIcon = icon.pixelColor(x, y) == kRed;
        QVERIFY(redInIcon);
    }

    // Fixes the order of port calls within a tick. Both reads come before the write, so a tick
    // sees what was in the register before its own output.
    void everyTickReadsTwiceThenWrites() {
        window_->load();
        window_->Timer1->stop();
        port_->calls.clear();
        window_->escribirdatos->setText(QStringLiteral("9"));
        for (int i = 0; i < 3; ++i) window_->tick();
        // The first tick reads the 0 left by the load step twice and then writes 9. The second and
        // third read that 9 twice and write it again, even though the value has not changed.
        const std::vector<PortCall> expected = {
            testing_support::inp(888, 0), testing_support::inp(888, 0),
            testing_support::out(888, 9), testing_support::inp(888, 9),
            testing_support::inp(888, 9), testing_support::out(888, 9),
            testing_support::inp(888, 9), testing_support::inp(888, 9),
            testing_support::out(888, 9),
        };
        QVERIFY(port_->calls == expected);
    }

    void theStartTextWritesZero() {
        window_->load();
        // Four writes mean the load step's and at least three ticks', since each tick writes once.
        QTRY_VERIFY(port_->writes().size() >= 4);  // the load step's 0, then the ticks'
        // The single space in the box counts as 0 and is not refused, so no error box is involved.
        for (int value : toList(port_->writes())) QCOMPARE(value, 0);
        QCOMPARE(window_->escribirdatos->text(), QStringLiteral(" "));
    }

    // Each row gives the keys, the value written by the tick after each key, the number of error
    // boxes and the text left in the box. The written list therefore has one entry per key.
    void typingWritesAtTheNextTick_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("written");  // by the tick after each key
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("1, 2, 3") << "123" << QList<int>{1, 12, 123} << 0 << "123";
        // 3 and 30 are written as typed. 300 is above 255, so that tick writes 0, shows the error
        // and empties the box.
        QTest::newRow("3, 0, 0 is refused") << "300" << QList<int>{3, 30, 0} << 1 << "";
        // A lone minus sign counts as 0. The call then carries -1 itself, of which the recording
        // port keeps the low byte, 255.
        QTest::newRow("-1 is written as it is") << "-1" << QList<int>{0, -1} << 0 << "-1";
        // "2" and "2." both give 2, and the tie 2.5 also comes out as 2, not 3.
        QTest::newRow("a fraction is rounded") << "2.5" << QList<int>{2, 2, 2} << 0 << "2.5";
        // The number ends at the letter, so the 2 typed after it has no effect.
        QTest::newRow("a letter ends the number") << "1a2" << QList<int>{1, 1, 1} << 0 << "1a2";
        // "-" gives 0, while "-1" and the unfinished "-1e" give -1. The full text means -100000,
        // below the 16-bit minimum of -32768, so it is refused and 0 is written. At four
        // characters it just fits the box.
        QTest::newRow("-1e5 does not fit 16 bits: refused")
            << "-1e5" << QList<int>{0, -1, -1, 0} << 1 << "";
    }
    void typingWritesAtTheNextTick() {
        QFETCH(QString, keys);
        QFETCH(QList<int>, written);
        QFETCH(int, errors);
        QFETCH(QString, textAfter);
        window_->load();
        window_->Timer1->stop();
        port_->calls.clear();
        // The user deletes the start text " " first: the box holds at most four characters.
        window_->escribirdatos->clear();
        // One tick per key makes every intermediate text count, as it would for someone typing
        // more slowly than the timer runs.
        for (QChar key : keys) {
            QTest::keyClick(window_->escribirdatos, key.toLatin1());
            window_->tick();
        }
        QCOMPARE(toList(port_->writes()), written);
        QCOMPARE(window_->escribirdatos->text(), textAfter);
        QCOMPARE(presenter_->shown.size(), static_cast<std::size_t>(errors));
        for (const auto& message : presenter_->shown) {
            QVERIFY(message.icon == Icon::Critical);
            QCOMPARE(message.title, QStringLiteral("Error al escribir En El Puerto"));
            QCOMPARE(message.text, QStringLiteral("El Dato no es Valido"));
        }
        window_->tick();  // the next tick writes what is left in the box
        // After a refused value the box is empty and the extra tick writes 0 again; otherwise it
        // repeats the last number. Either way the value equals the last expected one.
        QCOMPARE(port_->writes().back(), written.back());
        // The count must not grow in the extra tick: a refused text left in the box would bring up
        // a second message.
        QCOMPARE(presenter_->shown.size(), static_cast<std::size_t>(errors));
        QVERIFY(!window_->ended());
    }

    void ticksWhileTheErrorIsOpenNeitherShowAnotherNorWrite() {
        window_->load();
        window_->escribirdatos->setText(QStringLiteral("300"));
        std::size_t callsWhenShown = 0;
        std::size_t callsWhenClosed = 0;
        QString textWhileOpen;
        // Runs inside show(), before the tick that reported the error gets control back, just as a
        // modal box would hold it.
        presenter_->whileOpen = [&] {
            // A second box would come through here too; returning at once keeps the figures of the
            // first one and avoids another wait nested in it.
            if (presenter_->shown.size() > 1) return;  // a second box: checked below
            callsWhenShown = port_->calls.size();
            // qWait keeps the event loop running, so Timer1 can still fire during the wait; a
            // plain sleep would not let it.
            QTest::qWait(200);  // about ten ticks fall due while the user reads the message
            window_->tick();    // and one that re-enters, as any other caller's would
            callsWhenClosed = port_->calls.size();
            textWhileOpen = window_->escribirdatos->text();
        };
        QTRY_COMPARE(presenter_->shown.size(), 1u);
        // The three writes are the load step's 0, the 0 of the tick that refused 300, and the 0 of
        // a later tick that found the box empty.
        QTRY_VERIFY(port_->writes().size() >= 3);  // the tick that refused, and one more
        QCOMPARE(presenter_->shown.size(), 1u);
        // Equal counts show that ticks during the message make no port calls at all, reads
        // included.
        QCOMPARE(callsWhenClosed, callsWhenShown);
        // The refused text stays readable behind the message and is cleared after the message
        // closes, as the next check on the box shows.
        QCOMPARE(textWhileOpen, QStringLiteral("300"));
        QCOMPARE(window_->escribirdatos->text(), QString());
        // 300 must not reach the port in any form, not even as its low byte 44.
        for (int value : toList(port_->writes())) QCOMPARE(value, 0);
        QVERIFY(!window_->ended());
    }

    void closingWhileTheErrorIsOpenEndsWithoutAnotherWrite() {
        window_->load();
        window_->show();
        // With the timer stopped, the single tick() below is the one source of the error and of
        // any write that follows it.
        window_->Timer1->stop();
        window_->escribirdatos->setText(QStringLiteral("999"));
        // close() runs while the tick is still waiting in show(), so the window has ended by the
        // time that tick continues.
        presenter_->whileOpen = [&] { window_->close(); };
        port_->calls.clear();
        window_->tick();
        QVERIFY(window_->ended());
        // A refused value normally leads to a write of 0 by the tick itself. If the tick went on
        // after the close, the list would hold two zeros.
        QCOMPARE(toList(port_->writes()), QList<int>{0});  // the close step's, nothing after it
    }

    // Because a tick reads before it writes, the label and lamps lag one tick behind the text box.
    // The test steps through two ticks for each value to show both sides of that lag.
    void labelAndRedLampsShowThePreviousTick() {
        window_->load();
        window_->Timer1->stop();
        window_->escribirdatos->setText(QStringLiteral("37"));
        window_->tick();
        // This tick read the 0 from the load step and then wrote 37, so the register is already
        // ahead of the label.
        QCOMPARE(window_->leerdatos->text(), QStringLiteral("0"));
        QCOMPARE(litLamps(*window_), (QList<bool>{0, 0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(port_->peek(888), 37);
        window_->tick();
        QCOMPARE(window_->leerdatos->text(), QStringLiteral("37"));
        // The second tick reads 37, which is 32 + 4 + 1, and lights lamps 0, 2 and 5.
        QCOMPARE(litLamps(*window_), (QList<bool>{1, 0, 1, 0, 0, 1, 0, 0}));

        window_->escribirdatos->setText(QStringLiteral("255"));
        port_->poke(888, 128);  // another program drives bit 7 between ticks
        // The changed register is read before the tick writes 255 over it, so 128 shows for one
        // tick and lamp 7 alone is lit.
        window_->tick();
        QCOMPARE(window_->leerdatos->text(), QStringLiteral("128"));
        QCOMPARE(litLamps(*window_), (QList<bool>{0, 0, 0, 0, 0, 0, 0, 1}));
        window_->tick();
        QCOMPARE(window_->leerdatos->text(), QStringLiteral("255"));
        QCOMPARE(litLamps(*window_), (QList<bool>{1, 1, 1, 1, 1, 1, 1, 1}));
    }

    // The button column holds object names, the same ones that frameIsAsDesigned checks, so a
    // renamed control breaks both tests.
    void messagesAreBuiltAfreshEachTime_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("Command8: the data bus")
            << "Command8"
            << "Informacion del Bus de Datos"
            << "En este bus se pueden usar lo bits 0,1,2,3,4,5,6,7\r"
               "*Este bus puede ser configurado como Entrada o Salida";
        QTest::newRow("Command1: information") << "Command1"
                                               << "Puerto Paralelo"
                                               << QStringLiteral(" \rPara otros proyectos ") +
                                                      QString::fromUtf8(panel::contactAddress());
    }
    void messagesAreBuiltAfreshEachTime() {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, text);
        window_->load();
        window_->Timer1->stop();
        port_->calls.clear();
        auto* command = window_->findChild<QPushButton*>(button);
        // QVERIFY returns from the test function on failure, so a button that was not found is
        // never clicked through a null pointer.
        QVERIFY(command);
        QTest::mouseClick(command, Qt::LeftButton);
        QTest::mouseClick(command, Qt::LeftButton);
        // The second click must give the same title and text as the first, with nothing left over
        // from it.
        QCOMPARE(presenter_->shown.size(), 2u);
        for (const auto& message : presenter_->shown) {
            QVERIFY(message.icon == Icon::Information);
            QCOMPARE(message.title, title);
            QCOMPARE(message.text, text);
        }
        // The timer is stopped and the record was cleared, so a call found here could come from
        // nothing but the two clicks.
        QVERIFY(port_->calls.empty());
        QVERIFY(!window_->ended());
    }

    // Both rows lead to the same exit through Command4, once by mouse and once by the access key
    // in its caption "&Salir".
    void exitWritesZeroOnceAndEndsAtOnce_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click Command4") << false;
        QTest::newRow("Alt+S") << true;
    }
    void exitWritesZeroOnceAndEndsAtOnce() {
        QFETCH(bool, byKey);
        window_->load();
        window_->show();
        // An access key is matched in the active window, so the Alt+S row depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_->escribirdatos->setText(QStringLiteral("77"));
        // Waits until a tick has really written 77; the 0 checked at the end is then a change and
        // not the value left by load().
        QTRY_COMPARE(port_->peek(888), 77);
        window_->Timer1->stop();  // so that the only writes below are the exit's
        port_->calls.clear();
        if (byKey)  // the access key presses the button, which clicks it a moment later
            QTest::keyClick(window_.get(), Qt::Key_S, Qt::AltModifier);
        else
            QTest::mouseClick(window_->Command4, Qt::LeftButton);
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 0);
        // One write of 0: the close step does not run.
        QCOMPARE(toList(port_->writes()), QList<int>{0});
        QCOMPARE(port_->peek(888), 0);
    }

    void closingWritesZeroAndEnds() {
        window_->load();
        window_->show();
        window_->escribirdatos->setText(QStringLiteral("12"));
        QTRY_COMPARE(port_->peek(888), 12);
        window_->close();
        QVERIFY(window_->ended());
        // The timer keeps running in this test, so the number of writes of 12 is not fixed. What
        // counts is that the last write is 0 and that no tick follows it with another 12.
        QCOMPARE(port_->writes().back(), 0);
        QCOMPARE(port_->peek(888), 0);
    }
};

QTEST_MAIN(TestDatos)
#include "test_datos.moc"
