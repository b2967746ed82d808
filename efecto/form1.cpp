// SPDX-License-Identifier: MIT
#include "efecto/form1.h"

#include <QCoreApplication>
#include <algorithm>

#include "panel/texts.h"
#include "panel/translation.h"
#include "port/inpout.h"

namespace efecto {

using panel::text;
using namespace panel::texts;

namespace {

// Counts a running sequence for as long as it runs.
class DepthScope {
public:
    DepthScope(int& depth, int& maxDepth) : depth_(depth) {
        maxDepth = std::max(maxDepth, ++depth_);
    }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int& depth_;
};

}  // namespace

Form1::Form1(QWidget* parent)
    : PanelWindow(panel::Program::Efecto, parent),
      Frame5(nullptr),
      Frame2(new QGroupBox(clientArea())),
      Slider1(new QSlider(Qt::Vertical, Frame2)),
      Frame1(new QGroupBox(clientArea())),
      boton1(new QPushButton(Frame1)),
      boton2(new QPushButton(Frame1)),
      Option1(new QRadioButton(Frame1)) {
    const QFont font = panel::designFont(8.25, true);

    panel::design(Frame2, "Frame2", text(kVelocidad), panel::twips(360, 480, 3135, 4575));
    Frame2->setFont(font);

    // Made after Frame2, so that it is drawn above it and its lamps stay in view.
    Frame5 = new QGroupBox(clientArea());
    panel::design(Frame5, "Frame5", text(kEfecto), panel::twips(720, 960, 1095, 3375));
    Frame5->setFont(font);
    createLamps(Frame5, [](int n) { return std::pair{360, 2880 - 360 * n}; });

    // 0 at the top and 100 at the bottom, as the platform's vertical slider has it.
    panel::design(Slider1, "Slider1", {}, panel::twips(2040, 360, 375, 3975));
    Slider1->setRange(0, 100);
    Slider1->setInvertedAppearance(true);
    Slider1->setInvertedControls(true);
    Slider1->setTickPosition(QSlider::TicksBothSides);
    Slider1->setTickInterval(10);
    Slider1->setPageStep(10);
    Slider1->setAccessibleName(Frame2->title());
    Slider1->setAccessibleDescription(text(kVelocidadDescripcion));
    connect(Slider1, &QSlider::valueChanged, this,
            [this](int position) { velocidad = velocidadDe(position); });

    panel::design(Frame1, "Frame1", text(kEscogerSecuencia), panel::twips(3840, 480, 2655, 1695));
    Frame1->setFont(font);

    // Option buttons drawn as buttons that stay down while selected: one group of three, so
    // exactly one is selected; the hidden one holds the selection until the first choice.
    auto* group = new QButtonGroup(Frame1);
    group->setExclusive(true);
    // The buttons have no font of their own: the dialog font, not the frame's caption font.
    const auto option = [group](QAbstractButton* button, const char* name, const QString& caption,
                                const QRect& place) {
        panel::design(button, name, caption, place);
        button->setFont(panel::dialogFont());
        button->setCheckable(true);
        group->addButton(button);
    };
    option(boton1, "boton1", text(kRotarDerecha), panel::twips(360, 360, 1815, 375));
    option(boton2, "boton2", text(kRotarIzquierda), panel::twips(360, 840, 1815, 375));
    option(Option1, "Option1", QStringLiteral(" "), panel::twips(480, 360, 1215, 375));
    Option1->setChecked(true);
    Option1->hide();
    // Chosen by a click, a key or assistive technology (whose toggle action changes the state
    // without a click): the button that goes down.
    connect(boton1, &QPushButton::toggled, this, [this](bool down) {
        if (down) botonClick(Sentido::Derecha);
    });
    connect(boton2, &QPushButton::toggled, this, [this](bool down) {
        if (down) botonClick(Sentido::Izquierda);
    });
}

void Form1::onLoad() {
    // Beyond the slider's range: it rests at the top of the range, 100, and its change
    // notification sets velocidad to 1000.
    Slider1->setValue(1000);
}

void Form1::pausa() { efecto::pausa(velocidad); }

void Form1::botonClick(Sentido sentido) {
    // A click on the button that is already down changes nothing.
    if (ended() || pedido_ == sentido) return;
    pedido_ = sentido;
    ++eleccion_;
    // Inside a running sequence this click came from its event processing: the sequence sees
    // the new choice when that returns, and starts the sequence of the last click over in its
    // place, from its first step, even when that is the direction it was already running.
    if (depth_ == 0) runSequences();
}

// Runs the chosen sequence without end: write one bit, process the pending events, pause. A
// change of direction starts the new sequence from its first step in the same loop, so however
// often the direction changes, one loop runs, never one inside another. Returns only when the
// program has ended, so that its event loop can finish.
void Form1::runSequences() {
    const DepthScope scope(depth_, maxDepth_);
    guarded([this] {
        Sentido sentido = *pedido_;
        unsigned eleccion = eleccion_;
        int i = 0;
        for (;;) {
            inpout::Out32(puerto, paso(sentido, i));
            QCoreApplication::processEvents();
            if (ended()) return;
            if (eleccion_ != eleccion) {
                sentido = *pedido_;
                eleccion = eleccion_;
                i = 0;
                continue;
            }
            pausa();
            i = (i + 1) % kPasos;
        }
    });
}

}  // namespace efecto
