// SPDX-License-Identifier: MIT
// The main window the three panels share: caption, size, icon, menu and timer from the window
// table, the lamp row, the load step that zeroes the port, and the ways out that zero it again.
#pragma once

#include <QFont>
#include <QIcon>
#include <QMainWindow>
#include <QRect>
#include <cstdint>
#include <exception>

#include "panel/lamp.h"
#include "panel/texts.h"
#include "panel/translation.h"
#include "panel/values.h"
#include "port/inpout.h"

class QAction;
class QMenu;
class QTimer;

namespace panel {

// A rectangle given in twips, in device-independent pixels.
QRect twips(int left, int top, int width, int height);

// "MS Sans Serif" at the given size where the system has it, else the platform's sans-serif.
QFont designFont(qreal pointSize, bool bold);
// The dialog font the windows were laid out for: "MS Sans Serif" 8.25, not bold. Set on the
// controls that have no font of their own, so that a frame's caption font does not reach them.
QFont dialogFont();

// Gives control the object name, caption and place it is designed with, place in pixels as
// twips() gives it; the caption goes where the control's kind shows it (a frame's title, the
// text of a label, box or button), and a null caption leaves the control without one.
void design(QWidget* control, const QString& name, const QString& caption, const QRect& place);

// The program's own icon: the pictures of its menu entry, in every size built in; null when it
// has none.
QIcon programIcon(const WindowValues& values);

// The main window of a panel program, built from its row of the window table.
class PanelWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PanelWindow(Program program, QWidget* parent = nullptr);

    Program program() const { return program_; }
    const WindowValues& values() const { return values_; }

    // The load step: puerto = 888, Out32(888, 0), then the window's own start; starts Timer1.
    // Throws inpout::PortError when the port cannot be reached.
    void load();

    // The captions of the information and exit commands, menu items or buttons: "&Informacion",
    // "&Salir", translated.
    static QString informationCaption() { return text(texts::kInformacion); }
    static QString exitCaption() { return text(texts::kSalir); }

    // The information message, built afresh.
    void showInformation();
    // The exit command, in the window's exit style.
    void exitProgram();
    // Ending for a signal, as the close request: Out32(puerto, 0), then the program ends at once
    // with status 128 + signal. A port that fails here is reported on standard error only.
    void endOnSignal(int signal);

    // Whether the program has ended (a way out was taken or a port call failed), and with what
    // status. After that the window handles nothing more.
    bool ended() const { return ended_; }
    int exitStatus() const { return exitStatus_; }
    // The signal that ended the program, or 0.
    int endingSignal() const { return endingSignal_; }

    const LampRow& lamps() const { return lamps_; }

    std::int16_t puerto = 0;
    QTimer* Timer1;
    QMenu* menu = nullptr;  // mnprog or mnmain; none in a window without a menu
    QAction* mninfo = nullptr;
    QAction* mnexit = nullptr;

protected:
    // The area below the menu bar where the window's controls are placed in twips.
    QWidget* clientArea() const { return client_; }

    // Creates the window's eight lamps in container, lamp n at the top-left corner given in
    // twips by position(n).
    template <class Position>
    void createLamps(QWidget* container, Position position) {
        for (int n = 0; n < 8; ++n) {
            const auto [left, top] = position(n);
            placeLamp(container, n, left, top);
        }
    }

    // What the window does after the shared load step.
    virtual void onLoad() {}
    // One tick of Timer1: by default one read of the port, painted on the lamps.
    virtual void tick();

    // Runs a handler's body; a port call that fails there ends the program with a report.
    template <class Body>
    void guarded(Body&& body) noexcept {
        if (ended_) return;
        try {
            body();
        } catch (const inpout::PortError& e) {
            fail(Failure::Port, e.what());
        } catch (const std::exception& e) {
            fail(Failure::Other, e.what());
        } catch (...) {
            fail(Failure::Other, "unexpected failure");
        }
    }

    // Ends the program at once with status: no further event is handled by this window. Whatever
    // ends the process from then on writes nothing more to the port.
    void endProgram(int status);

    void closeEvent(QCloseEvent* event) override;
    // On the first show, a label whose text the font in use makes larger than its designed
    // place grows, a one-line label to the right and a wrapping one downwards, as far as the
    // text needs and never over a neighbour (the places are designed for a narrow font; a wider
    // one, a larger one or a translation must not clip a text).
    void showEvent(QShowEvent* event) override;

private:
    void placeLamp(QWidget* container, int n, int left, int top);
    void fail(Failure failure, const char* reason);

    Program program_;
    const WindowValues& values_;
    QWidget* client_;
    LampRow lamps_{};
    bool ended_ = false;
    int exitStatus_ = 0;
    int endingSignal_ = 0;
    bool fitted_ = false;
};

}  // namespace panel
