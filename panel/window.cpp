// SPDX-License-Identifier: MIT
#include "panel/window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "errorline.h"
#include "panel/failure.h"
#include "panel/lastzero.h"
#include "panel/messages.h"
#include "panel/signals.h"
#include "panel/translation.h"

namespace panel {

QRect twips(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

QFont dialogFont() { return designFont(8.25, false); }

QFont designFont(qreal pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Sans Serif")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void design(QWidget* control, const QString& name, const QString& caption, const QRect& place) {
    control->setObjectName(name);
    control->setGeometry(place);
    if (caption.isNull()) return;
    if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(caption);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* box = qobject_cast<QLineEdit*>(control))
        box->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
}

namespace {

// The sizes a window's icon is drawn at: title bars, task bars and window lists. Every size given
// to the window is decoded as it starts and handed to the X server, so the 128 and 256 pixel
// pictures (about 3 ms and 0.5 MiB at start) stay with the icon theme, where menus and docks find
// them through the menu entry.
constexpr int kWindowIconSizes[] = {16, 22, 24, 32, 48, 64};

}  // namespace

QIcon programIcon(const WindowValues& values) {
    QIcon icon;
    const QString file = QString::fromUtf8(values.program) + QStringLiteral(".png");
    for (const int size : kWindowIconSizes) {
        const QString path = QStringLiteral(":/icons/%1/").arg(size) + file;
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

PanelWindow::PanelWindow(Program program, QWidget* parent)
    : QMainWindow(parent),
      Timer1(new QTimer(this)),
      program_(program),
      values_(windowValues(program)),
      client_(new QWidget(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tableText(values_.caption));
    if (values_.ownIcon) setWindowIcon(programIcon(values_));
    setCentralWidget(client_);

    int menuHeight = 0;
    if (values_.menu) {
        // The menu belongs in the window, above its client area; a desktop's global menu bar
        // would take it out of the window.
        menuBar()->setNativeMenuBar(false);
        menu = menuBar()->addMenu(tableText(values_.menu->caption));
        menu->setObjectName(QString::fromUtf8(values_.menu->name));
        mninfo = menu->addAction(informationCaption());
        mninfo->setObjectName(QStringLiteral("mninfo"));
        mninfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
        menu->addSeparator()->setObjectName(QString::fromUtf8(values_.menu->separatorName));
        mnexit = menu->addAction(exitCaption());
        mnexit->setObjectName(QStringLiteral("mnexit"));
        mnexit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        connect(mninfo, &QAction::triggered, this, &PanelWindow::showInformation);
        connect(mnexit, &QAction::triggered, this, &PanelWindow::exitProgram);
        menuHeight = menuBar()->sizeHint().height();
    }
    resize(twipsToPixels(values_.clientWidthTwips),
           twipsToPixels(values_.clientHeightTwips) + menuHeight);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(values_.timerIntervalMs);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });

#if QT_CONFIG(sessionmanager)
    // The session manager ends the session (logging out of a desktop that speaks XSMP): the
    // close step, as for a click on the window's close button.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { close(); });
#endif
}

void PanelWindow::placeLamp(QWidget* container, int n, int left, int top) {
    auto* lamp = new Lamp(n, container);
    lamp->setObjectName(
        QStringLiteral("%1(%2)").arg(QString::fromUtf8(values_.lampArrayName)).arg(n));
    lamp->setGeometry(twips(left, top, values_.lampSizeTwips, values_.lampSizeTwips));
    lamps_[static_cast<std::size_t>(n)] = lamp;
}

void PanelWindow::load() {
    puerto = inpout::kPuerto;
    inpout::Out32(inpout::kPuerto, 0);
    onLoad();
    Timer1->start();
}

void PanelWindow::tick() { paint(lamps_, inpout::Inp32(puerto), toColor(values_.lit)); }

void PanelWindow::showInformation() {
    if (ended_) return;
    messagePresenter().show(this, MessagePresenter::Icon::Information, tableText(kInformationTitle),
                            QString::fromStdString(informationText(program(), translated)));
}

void PanelWindow::exitProgram() {
    guarded([this] {
        inpout::Out32(puerto, 0);
        if (values_.exitStyle == ExitStyle::ThroughClose) close();
        endProgram(EXIT_SUCCESS);
    });
}

void PanelWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (fitted_) return;
    fitted_ = true;
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->parentWidget()) continue;
        QRect fitting = label->geometry();
        if (label->wordWrap())
            fitting.setHeight(std::max(fitting.height(), label->heightForWidth(label->width())));
        else
            fitting.setWidth(
                std::max(fitting.width(), label->fontMetrics().horizontalAdvance(label->text()) +
                                              2 * (label->margin() + label->frameWidth())));
        if (fitting == label->geometry()) continue;
        bool overlaps = false;
        for (const QObject* child : label->parentWidget()->children()) {
            const auto* neighbour = qobject_cast<const QWidget*>(child);
            if (neighbour && neighbour != label && !neighbour->isHidden() &&
                neighbour->geometry().intersects(fitting) &&
                !neighbour->geometry().intersects(label->geometry()))
                overlaps = true;
        }
        if (!overlaps) label->setGeometry(fitting);
    }
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    guarded([this] {
        inpout::Out32(puerto, 0);
        endProgram(EXIT_SUCCESS);
    });
}

void PanelWindow::endOnSignal(int signal) {
    if (ended_) return;
    try {
        inpout::Out32(puerto, 0);
    } catch (const std::exception& e) {
        // No box: a program asked to end must not wait for a click.
        portlib::printLine(values_.program, e.what());
    }
    endingSignal_ = signal;
    endProgram(128 + signal);
}

void PanelWindow::endProgram(int status) {
    if (ended_) return;
    ended_ = true;
    exitStatus_ = status;
    disarmLastResortZero();
    Timer1->stop();
    QCoreApplication::exit(status);
}

void PanelWindow::fail(Failure failure, const char* reason) {
    if (ended_) return;
    // Stop first, so that no tick runs while the report is open.
    Timer1->stop();
    if (const int signal = caughtEndingSignal()) {
        // An ending signal has cut short a port call that was waiting for a port another program
        // holds: end as the signal asks, with no box to wait on and no further port call.
        portlib::printLine(values_.program, reason);
        endingSignal_ = signal;
        endProgram(128 + signal);
        return;
    }
    reportFailure(this, values_, failure, reason);
    endProgram(EXIT_FAILURE);
}

}  // namespace panel
