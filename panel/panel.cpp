#include "panel/panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "panel/lastzero.h"
#include "panel/signals.h"
#include "port/inpout.h"

namespace panel {

Lamp::Lamp(QWidget* parent) : QWidget(parent) {}

void Lamp::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
}

void paint(const LampRow& lamps, std::int16_t value, const QColor& lit) {
    const auto states = lampStates(value);
    for (int n = 7; n >= 0; --n) {
        const auto bit = static_cast<std::size_t>(n);
        lamps[bit]->setColor(states[bit] ? lit : QColor(Qt::white));
    }
}

QColor toColor(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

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

namespace {

// Without a display (the offscreen and minimal platforms) nobody could see or close a box, so
// none is shown; a failure has already gone to standard error.
bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

class BoxPresenter final : public MessagePresenter {
public:
    void show(QWidget* parent, Icon icon, const QString& title, const QString& text) override {
        if (!hasDisplay()) return;
        QString lines = text;
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::Information,
                        title, lines, QMessageBox::Ok, parent);
        box.exec();
    }
};

MessagePresenter* installedPresenter = nullptr;

}  // namespace

void setMessagePresenter(MessagePresenter* presenter) { installedPresenter = presenter; }

MessagePresenter& messagePresenter() {
    static BoxPresenter boxes;
    return installedPresenter ? *installedPresenter : boxes;
}

PanelWindow::PanelWindow(Program program, QWidget* parent)
    : QMainWindow(parent),
      Timer1(new QTimer(this)),
      program_(program),
      values_(windowValues(program)),
      client_(new QWidget(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(values_.caption));
    if (values_.ownIcon) setWindowIcon(programIcon(values_));
    setCentralWidget(client_);

    int menuHeight = 0;
    if (values_.menu) {
        // The menu belongs in the window, above its client area; a desktop's global menu bar
        // would take it out of the window.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
        menu = menuBar()->addMenu(QString::fromUtf8(values_.menu->caption));
        menu->setObjectName(QString::fromUtf8(values_.menu->name));
        mninfo = menu->addAction(QStringLiteral("&Informacion"));
        mninfo->setObjectName(QStringLiteral("mninfo"));
        mninfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
        menu->addSeparator()->setObjectName(QString::fromUtf8(values_.menu->separatorName));
        mnexit = menu->addAction(QStringLiteral("&Salir"));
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
    auto* lamp = new Lamp(container);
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
    messagePresenter().show(this, MessagePresenter::Icon::Information,
                            QString::fromUtf8(kInformationTitle),
                            QString::fromStdString(informationText(program())));
}

void PanelWindow::exitProgram() {
    guarded([this] {
        inpout::Out32(puerto, 0);
        if (values_.exitStyle == ExitStyle::ThroughClose) close();
        endProgram(EXIT_SUCCESS);
    });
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
        std::fprintf(stderr, "%s: %s\n", values_.program, e.what());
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
        std::fprintf(stderr, "%s: %s\n", values_.program, reason);
        endingSignal_ = signal;
        endProgram(128 + signal);
        return;
    }
    reportFailure(this, values_, failure, reason);
    endProgram(EXIT_FAILURE);
}

void reportFailure(QWidget* parent, const WindowValues& values, Failure failure,
                   const char* reason) {
    std::fprintf(stderr, "%s: %s\n", values.program, reason);
    std::fflush(stderr);
    messagePresenter().show(parent, MessagePresenter::Icon::Critical,
                            QString::fromUtf8(values.caption),
                            QString::fromStdString(failureText(failure, reason)));
}

int runProgram(PanelWindow& window) {
    std::unique_ptr<EndingSignals> endingSignals;
    try {
        window.load();
        // From here on the port may be driven: whatever ends the process zeroes it.
        armLastResortZero(window.puerto, window.values().program);
        endingSignals = std::make_unique<EndingSignals>(window);
    } catch (const inpout::PortError& e) {
        reportFailure(nullptr, window.values(), Failure::Port, e.what());
        return EXIT_FAILURE;
    } catch (const std::exception& e) {
        reportFailure(nullptr, window.values(), Failure::Other, e.what());
        return EXIT_FAILURE;
    }
    window.show();
    const int status = QApplication::exec();
    endingSignals->raiseReceived();
    return status;
}

QIcon programIcon(const WindowValues& values) {
    QIcon icon;
    const QString file = QString::fromUtf8(values.program) + QStringLiteral(".png");
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& size : sizes.entryList(QDir::Dirs)) {
        const QString path = sizes.filePath(size + QLatin1Char('/') + file);
        if (QFile::exists(path)) icon.addFile(path);
    }
    return icon;
}

}  // namespace panel
