// SPDX-License-Identifier: MIT
// The frame the three windows share (panel/window.h), driven for real on the offscreen platform
// with the port calls recorded: one table over the three windows, their differences as rows. What
// each window does on its own is in its own test (test_botones.cpp, test_datos.cpp,
// test_efecto.cpp).
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "botones/form1.h"
#include "datos/form1.h"
#include "efecto/form1.h"
#include "support/windowtest.h"

using panel::Program;
using testing_support::kWhite;

Q_DECLARE_METATYPE(panel::Program)

namespace {

std::unique_ptr<panel::PanelWindow> makeWindow(Program program) {
    switch (program) {
    case Program::Botones:
        return std::make_unique<botones::Form1>();
    case Program::Datos:
        return std::make_unique<datos::Form1>();
    case Program::Efecto:
        return std::make_unique<efecto::Form1>();
    }
    return nullptr;
}

enum class Way { ExitCommand, Closing };

}  // namespace

Q_DECLARE_METATYPE(Way)

class TestPanelWindow : public QObject, testing_support::WindowTest<panel::PanelWindow> {
    Q_OBJECT

    // Makes the row's window, loaded and shown.
    void startShown(Program program) {
        start([program] { return makeWindow(program); });
        window_->load();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

private slots:
    void cleanup() { stop(); }

    void menuAsDesigned_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("name");  // empty: the window has no menu
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("separator");
        QTest::newRow("botones") << Program::Botones << "mnprog" << "Programa" << "mnxx";
        QTest::newRow("datos: none") << Program::Datos << "" << "" << "";
        QTest::newRow("efecto") << Program::Efecto << "mnmain" << "&Programa" << "mncc";
    }
    void menuAsDesigned() {
        QFETCH(Program, program);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, separator);
        startShown(program);
        if (name.isEmpty()) {
            QVERIFY(window_->findChild<QMenuBar*>() == nullptr);
            QVERIFY(!window_->menu && !window_->mninfo && !window_->mnexit);
            return;
        }
        QCOMPARE(window_->menu->objectName(), name);
        QCOMPARE(window_->menu->title(), title);
        const auto actions = window_->menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0], window_->mninfo);
        QCOMPARE(actions[0]->objectName(), QStringLiteral("mninfo"));
        QCOMPARE(actions[0]->text(), QStringLiteral("&Informacion"));
        QCOMPARE(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[1]->objectName(), separator);
        QCOMPARE(actions[2], window_->mnexit);
        QCOMPARE(actions[2]->objectName(), QStringLiteral("mnexit"));
        QCOMPARE(actions[2]->text(), QStringLiteral("&Salir"));
        QCOMPARE(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        // The menu bar stays in the window; the choice is the window's, not the whole process's.
        QVERIFY(!window_->menuBar()->isNativeMenuBar());
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
    }

    void lampRowAsDesigned_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("array");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QList<QRect>>("places");  // of lamp 0 to 7, in pixels, in the container
        QList<QRect> botones, datos, efecto;
        for (int n = 0; n < 8; ++n) {
            botones << QRect(32 + 48 * n, 72, 25, 25);  // bit 0 leftmost
            datos << QRect(192 - 24 * n, 32, 17, 17);   // bit 7 leftmost
            efecto << QRect(24, 192 - 24 * n, 17, 17);  // a column, bit 7 at the top
        }
        QTest::newRow("botones") << Program::Botones << "Shape2" << "Frame1" << botones;
        QTest::newRow("datos") << Program::Datos << "Shape1" << "Frame5" << datos;
        QTest::newRow("efecto") << Program::Efecto << "Shape1" << "Frame5" << efecto;
    }
    void lampRowAsDesigned() {
        QFETCH(Program, program);
        QFETCH(QString, array);
        QFETCH(QString, container);
        QFETCH(QList<QRect>, places);
        start([program] { return makeWindow(program); });
        for (int n = 0; n < 8; ++n) {
            const panel::Lamp* lamp = window_->lamps()[static_cast<std::size_t>(n)];
            QCOMPARE(lamp->objectName(), QStringLiteral("%1(%2)").arg(array).arg(n));
            QCOMPARE(lamp->parentWidget()->objectName(), container);
            QCOMPARE(lamp->geometry(), places[n]);
            QCOMPARE(lamp->color(), kWhite);
        }
    }

    // Once a way out has ended the program, the port is 0 and nothing reaches it any more, not
    // even a tick that falls due.
    void nothingHappensAfterTheEnd_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<Way>("way");
        for (const auto& [name, program] : {std::pair{"botones", Program::Botones},
                                            {"datos", Program::Datos},
                                            {"efecto", Program::Efecto}}) {
            QTest::addRow("%s, exit command", name) << program << Way::ExitCommand;
            QTest::addRow("%s, closing", name) << program << Way::Closing;
        }
    }
    void nothingHappensAfterTheEnd() {
        QFETCH(Program, program);
        QFETCH(Way, way);
        startShown(program);
        port_->poke(888, 0x5A);  // as if the window had written it
        if (way == Way::ExitCommand)
            window_->exitProgram();
        else
            window_->close();
        QTRY_VERIFY(window_->ended());
        QCOMPARE(window_->exitStatus(), 0);
        QCOMPARE(port_->writes().back(), 0);
        QCOMPARE(port_->peek(888), 0);
        QVERIFY(!window_->Timer1->isActive());
        const auto callsAtEnd = port_->calls.size();
        window_->Timer1->start();
        QTest::qWait(60);
        QCOMPARE(port_->calls.size(), callsAtEnd);
    }
};

QTEST_MAIN(TestPanelWindow)
#include "test_window.moc"
