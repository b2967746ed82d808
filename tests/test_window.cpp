// SPDX-License-Identifier: MIT
// The frame the three windows share (panel/window.h), driven for real on the offscreen platform
// with the port calls recorded: one table over the three windows, their differences as rows. What
// each window does on its own is in its own test (test_botones.cpp, test_datos.cpp,
// test_efecto.cpp).
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "botones/form1.h"
#include "datos/form1.h"
#include "efecto/form1.h"
#include "panel/translation.h"
#include "support/windowtest.h"

using panel::Program;
using testing_support::kWhite;

Q_DECLARE_METATYPE(panel::Program)

namespace {

// The three windows, each a row of the tables below, named as its program.
const std::pair<const char*, Program> kPrograms[] = {
    {"botones", Program::Botones}, {"datos", Program::Datos}, {"efecto", Program::Efecto}};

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

// The accessible interface of the window's child named name.
QAccessibleInterface* accessibleChild(const QWidget& window, const QString& name) {
    auto* object = window.findChild<QObject*>(name);
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The text a control shows, without its access-key marks; empty for controls with none.
QString shownText(const QWidget& control) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(&control))
        text = label->text();
    else if (const auto* frame = qobject_cast<const QGroupBox*>(&control))
        text = frame->title();
    return text.remove(QLatin1Char('&')).trimmed();
}

// Whether the control's text is shown whole: one line as wide as the text inside the control,
// or, where it wraps, its lines within the control's height.
bool textFits(const QWidget& control) {
    const QString text = shownText(control);
    if (text.isEmpty()) return true;
    const QFontMetrics metrics = control.fontMetrics();
    const auto* label = qobject_cast<const QLabel*>(&control);
    const QRect inside = control.contentsRect();
    if (label && label->wordWrap()) {
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, inside.width(), 10000), Qt::TextWordWrap, text);
        return needed.width() <= inside.width() && needed.height() <= inside.height();
    }
    // A button and a frame's title keep a few pixels either side for their bevel.
    const int margins = label ? 0 : 6;
    return metrics.horizontalAdvance(text) + margins <= inside.width() &&
           metrics.height() <= inside.height();
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

Q_DECLARE_METATYPE(Way)

class TestPanelWindow : public QObject, testing_support::WindowTest<panel::PanelWindow> {
    Q_OBJECT

    // Makes the row's window, loaded and shown.
    void startShown(Program program) {
        start([program] { return makeWindow(program); });
        showLoaded();
    }

    // Makes the row's window in the languages given, as the user's languages would choose.
    void startIn(Program program, const QStringList& languages) {
        panel::installTranslation(languages);
        startShown(program);
    }

private slots:
    void cleanup() {
        stop();
        panel::installTranslation({});
    }

    // What assistive technology finds: each control by its role and name, a button's line and
    // state, the typed number's purpose and limits, the slider's value and unit.
    void accessibleAsDesigned_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("describedAs");  // a part of its description
        const auto row = [](const char* tag, Program program, const char* object,
                            QAccessible::Role role, const char* name, const char* describedAs) {
            QTest::newRow(tag) << program << object << int(role) << name << describedAs;
        };
        // A button that stays down is a check box to assistive technology: pressed or not.
        row("botones: a button", Program::Botones, "boton(3)", QAccessible::CheckBox, "Bit 3",
            "línea de datos 3");
        row("botones: a lamp", Program::Botones, "Shape2(5)", QAccessible::StaticText,
            "Luz del bit 5: apagada", "");
        row("datos: the typed number", Program::Datos, "escribirdatos", QAccessible::EditableText,
            "Valor a Escribir", "de 0 a 255");
        row("datos: the number read", Program::Datos, "leerdatos", QAccessible::StaticText, "0",
            "Valor Actual");
        row("datos: info", Program::Datos, "Command8", QAccessible::Button, "Info", "Bus de Datos");
        row("datos: exit", Program::Datos, "Command4", QAccessible::Button, "Salir", "");
        row("datos: a lamp", Program::Datos, "Shape1(7)", QAccessible::StaticText,
            "Luz del bit 7: apagada", "");
        row("efecto: the slider", Program::Efecto, "Slider1", QAccessible::Slider, "Velocidad",
            "por ciento");
        row("efecto: a direction", Program::Efecto, "boton2", QAccessible::CheckBox,
            "Rotar a la Izquierda", "");
    }
    void accessibleAsDesigned() {
        QFETCH(Program, program);
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, describedAs);
        startShown(program);
        QTest::qWait(60);  // a tick or two
        QAccessibleInterface* control = accessibleChild(*window_, object);
        QVERIFY(control);
        QCOMPARE(int(control->role()), role);
        QCOMPARE(control->text(QAccessible::Name), name);
        QVERIFY2(control->text(QAccessible::Description).contains(describedAs),
                 qPrintable(control->text(QAccessible::Description)));
        if (control->role() == QAccessible::Slider) {
            QCOMPARE(control->valueInterface()->currentValue().toInt(), 100);
            QCOMPARE(control->valueInterface()->maximumValue().toInt(), 100);
        }
        if (control->role() == QAccessible::CheckBox && program == Program::Botones) {
            QVERIFY(control->state().checkable && !control->state().checked);
            // The button's own action, as a screen reader offers it (a toggle for this one).
            QAccessibleActionInterface* actions = control->actionInterface();
            actions->doAction(actions->actionNames().first());
            QTRY_VERIFY(control->state().checked);
            QCOMPARE(port_->peek(888), 8);
        }
    }

    // Every control of every window, menus included, has a name to be spoken by, and every
    // control the keyboard reaches is in the accessible tree.
    void everyControlHasAName_data() {
        QTest::addColumn<Program>("program");
        for (const auto& [name, program] : kPrograms) QTest::newRow(name) << program;
    }
    void everyControlHasAName() {
        QFETCH(Program, program);
        startShown(program);
        QTest::qWait(60);
        int named = 0;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (node->state().invisible) return;
            switch (node->role()) {
                case QAccessible::Button:
                case QAccessible::CheckBox:
                case QAccessible::Slider:
                case QAccessible::EditableText:
                case QAccessible::StaticText:
                case QAccessible::MenuItem:
                case QAccessible::Grouping:
                    QVERIFY2(!node->text(QAccessible::Name).trimmed().isEmpty(),
                             qPrintable(node->object() ? node->object()->objectName() : "?"));
                    ++named;
                    break;
                default:
                    break;
            }
            for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(window_.get()));
        QVERIFY(named > 8);
        if (window_->menu) {
            QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(window_->menu);
            QStringList items;
            for (int i = 0; i < menu->childCount(); ++i)
                if (menu->child(i)->role() == QAccessible::MenuItem)
                    items << menu->child(i)->text(QAccessible::Name);
            QCOMPARE(items, (QStringList{"Informacion", "Salir"}));
        }
    }

    // Each lamp says its line and whether it is lit; a change is announced, but the lamps
    // repainted on every tick never flood assistive technology: at most one announcement per
    // lamp at once and one more when the interval has passed, telling the last state.
    void lampsSpeakTheirState_data() { everyControlHasAName_data(); }
    void lampsSpeakTheirState() {
        QFETCH(Program, program);
        startShown(program);
        window_->Timer1->stop();
        const panel::LampRow& lamps = window_->lamps();
        const QColor lit = panel::toColor(window_->values().lit);
        // Each lamp's announcements, in order.
        std::vector<std::pair<const panel::Lamp*, QString>> lampEvents;
        for (const panel::Lamp* lamp : lamps)
            connect(lamp, &panel::Lamp::announced, this, [&lampEvents, lamp](const QString& text) {
                lampEvents.emplace_back(lamp, text);
            });

        panel::paint(lamps, 37, lit);  // bits 0, 2, 5
        for (std::size_t n = 0; n < 8; ++n) {
            const bool on = n == 0 || n == 2 || n == 5;
            QCOMPARE(QAccessible::queryAccessibleInterface(lamps[n])->text(QAccessible::Name),
                     QStringLiteral("Luz del bit %1: %2").arg(n).arg(on ? "encendida" : "apagada"));
        }
        QCOMPARE(lampEvents.size(), 3u);  // the three that changed, at once

        for (int i = 0; i < 200; ++i) panel::paint(lamps, i % 2 ? 0xFF : 0, lit);
        panel::paint(lamps, 0x80, lit);
        // 400 changes of each lamp: the five that had not been announced yet are, once; the
        // three just announced wait for the interval.
        QCOMPARE(lampEvents.size(), 8u);
        QTest::qWait(panel::Lamp::kAnnounceInterval * 3);
        QVERIFY(lampEvents.size() <= 16u);
        std::map<const panel::Lamp*, QString> last;
        for (const auto& [lamp, name] : lampEvents) last[lamp] = name;
        for (std::size_t n = 0; n < 8; ++n) {
            const QString now =
                QAccessible::queryAccessibleInterface(lamps[n])->text(QAccessible::Name);
            // A lamp whose state differs from the one last announced has been announced again.
            if (last.count(lamps[n])) QCOMPARE(last[lamps[n]], now);
        }
        QCOMPARE(last[lamps[7]], QStringLiteral("Luz del bit 7: encendida"));
    }

    // A lit lamp differs from an unlit one by a mark, not only by its colour, and its outline
    // stands out from the window in the default palette and in a high-contrast one.
    void lampsNotByColourAlone_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<bool>("highContrast");
        for (const auto& [name, program] : kPrograms) {
            QTest::addRow("%s, default palette", name) << program << false;
            QTest::addRow("%s, high contrast", name) << program << true;
        }
    }
    void lampsNotByColourAlone() {
        QFETCH(Program, program);
        QFETCH(bool, highContrast);
        start([program] { return makeWindow(program); });
        if (highContrast) {
            QPalette palette;
            palette.setColor(QPalette::Window, Qt::black);
            palette.setColor(QPalette::WindowText, Qt::white);
            window_->setPalette(palette);
        }
        const QColor lit = panel::toColor(window_->values().lit);
        panel::Lamp* lamp = window_->lamps()[0];
        const auto grab = [lamp] {
            QImage picture(lamp->size(), QImage::Format_RGB32);
            picture.fill(lamp->palette().color(QPalette::Window));
            lamp->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
            return picture;
        };
        lamp->setColor(Qt::white);
        const QImage unlit = grab();
        lamp->setColor(lit);
        const QImage on = grab();
        const QPoint centre = lamp->rect().center();
        QCOMPARE(on.pixelColor(centre), lit);
        QCOMPARE(unlit.pixelColor(centre), QColor(Qt::white));
        // The mark: a glint on the lit lamp that stands out from its colour; none on an unlit one.
        const QPoint glint = panel::Lamp::glint(QRectF(lamp->rect())).toPoint();
        QVERIFY(contrast(on.pixelColor(glint), lit) >= 3);
        QCOMPARE(unlit.pixelColor(glint), QColor(Qt::white));
        // The outline, at the edge of either lamp, against the window around it.
        const QColor window = lamp->palette().color(QPalette::Window);
        const QPoint edge(centre.x(), 0);
        QVERIFY2(contrast(unlit.pixelColor(edge), window) >= 3,
                 qPrintable(unlit.pixelColor(edge).name()));
        QVERIFY(contrast(lit, QColor(Qt::white)) >= 3);
    }

    // The windows speak the user's language: English where it comes before Spanish, Spanish
    // (their own texts) for Spanish, for "C" and for a language they do not carry. The same
    // rows, run at twice the size (test_window_scaled), show every text whole.
    void languageFollowsTheUser_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("exitText");  // the exit command's, menu item or button
        const QStringList english{"en-US", "en"}, spanish{"es-ES", "es"}, c{"C"};
        const QStringList french{"fr-FR", "fr"}, frenchThenEnglish{"fr-FR", "en-GB"};
        const QStringList spanishThenEnglish{"es-ES", "en-US"};
        struct Captions {
            Program program;
            const char* name;
            const char* spanish;
            const char* english;
        };
        for (const Captions w :
             {Captions{Program::Botones, "botones", "Control Del Puerto Paralelo: Botones",
                       "Parallel Port Control: Buttons"},
              Captions{Program::Datos, "datos", "Control del puerto paraleo: Datos",
                       "Parallel port control: Data"},
              Captions{Program::Efecto, "efecto", "Control del puerto paralelo: Efecto",
                       "Parallel port control: Effect"}}) {
            QTest::addRow("%s, en_US", w.name)
                << w.program << english << QString(w.english) << "&Exit";
            QTest::addRow("%s, es_ES", w.name)
                << w.program << spanish << QString(w.spanish) << "&Salir";
            QTest::addRow("%s, C", w.name) << w.program << c << QString(w.spanish) << "&Salir";
        }
        QTest::newRow("efecto, fr_FR: not carried")
            << Program::Efecto << french << "Control del puerto paralelo: Efecto"
            << "&Salir";
        QTest::newRow("efecto, fr then en")
            << Program::Efecto << frenchThenEnglish << "Parallel port control: Effect"
            << "&Exit";
        QTest::newRow("efecto, es then en")
            << Program::Efecto << spanishThenEnglish << "Control del puerto paralelo: Efecto"
            << "&Salir";
    }
    void languageFollowsTheUser() {
        QFETCH(Program, program);
        QFETCH(QStringList, languages);
        QFETCH(QString, caption);
        QFETCH(QString, exitText);
        startIn(program, languages);
        QCOMPARE(window_->windowTitle(), caption);
        if (window_->mnexit)
            QCOMPARE(window_->mnexit->text(), exitText);
        else
            QCOMPARE(window_->findChild<QAbstractButton*>("Command4")->text(), exitText);
        const bool english = exitText == QLatin1String("&Exit");
        // The lamps and the information message speak it too.
        QCOMPARE(window_->lamps()[1]->spokenText(),
                 english ? "Bit 1 light: off" : "Luz del bit 1: apagada");
        window_->showInformation();
        QCOMPARE(presenter_->shown.size(), 1u);
        QCOMPARE(presenter_->shown.back().title, english ? "Parallel Port" : "Puerto Paralelo");
        QVERIFY(presenter_->shown.back().text.contains(english ? "For other projects"
                                                               : "Para otros proyectos"));
        // Every text is shown whole, at whatever size this run has.
        for (const QWidget* control : window_->findChildren<QWidget*>())
            if (control->isVisible())
                QVERIFY2(textFits(*control),
                         qPrintable(control->objectName() + ": \"" + shownText(*control) + "\""));
    }

    // With a large system font every text is still shown whole, and the menu bar, which takes
    // that font, does not eat into the designed client area.
    void largeSystemFont_data() { everyControlHasAName_data(); }
    void largeSystemFont() {
        QFETCH(Program, program);
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPointSizeF(20);
        QApplication::setFont(large);
        startShown(program);
        QApplication::setFont(before);
        const auto& values = window_->values();
        QCOMPARE(window_->centralWidget()->size(),
                 QSize(panel::twipsToPixels(values.clientWidthTwips),
                       panel::twipsToPixels(values.clientHeightTwips)));
        for (const QWidget* control : window_->findChildren<QWidget*>())
            if (control->isVisible())
                QVERIFY2(textFits(*control), qPrintable(control->objectName()));
    }

    // The keyboard reaches every control, in the order they are laid out, and Tab leads on from
    // the last one back to the first: no control holds the focus. efecto's two directions are
    // one group, as option buttons are: Tab enters it, the arrow keys choose within it.
    void tabReachesEveryControl_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QStringList>("order");
        QStringList botones;
        for (int n = 0; n < 8; ++n) botones << QStringLiteral("boton(%1)").arg(n);
        QTest::newRow("botones") << Program::Botones << botones;
        QTest::newRow("datos") << Program::Datos
                               << QStringList{"escribirdatos", "Command8", "Command1", "Command4"};
        QTest::newRow("efecto") << Program::Efecto << QStringList{"Slider1", "boton1"};
    }
    void tabReachesEveryControl() {
        QFETCH(Program, program);
        QFETCH(QStringList, order);
        startShown(program);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QStringList reached;
        for (int i = 0; i <= order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(reached, order + QStringList{order.first()});
    }

    void menuAsDesigned_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("name");  // empty: the window has no menu
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("separator");
        QTest::newRow("botones") << Program::Botones << "mnprog"
                                 << "Programa"
                                 << "mnxx";
        QTest::newRow("datos: none") << Program::Datos << ""
                                     << ""
                                     << "";
        QTest::newRow("efecto") << Program::Efecto << "mnmain"
                                << "&Programa"
                                << "mncc";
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
        QTest::newRow("botones") << Program::Botones << "Shape2"
                                 << "Frame1" << botones;
        QTest::newRow("datos") << Program::Datos << "Shape1"
                               << "Frame5" << datos;
        QTest::newRow("efecto") << Program::Efecto << "Shape1"
                                << "Frame5" << efecto;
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
        for (const auto& [name, program] : kPrograms) {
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
