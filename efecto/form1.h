// SPDX-License-Identifier: MIT
// The window of efecto: a light chaser that walks one lit bit across the data lines, in the
// direction chosen with two option buttons and at the speed set by a vertical slider, with a
// column of lamps that shows the port as read back.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cstdint>
#include <optional>

#include "efecto/secuencia.h"
#include "panel/window.h"

namespace efecto {

class Form1 : public panel::PanelWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // The speed count: the slider's position times 10, set by its change notification.
    std::int32_t velocidad = 0;

    QGroupBox* Frame5;  // the lamps, drawn above Frame2
    QGroupBox* Frame2;  // "Velocidad"
    QSlider* Slider1;
    QGroupBox* Frame1;  // "Escoger Secuencia"
    QPushButton* boton1;
    QPushButton* boton2;
    QRadioButton* Option1;  // hidden; holds the selection until the first choice

    // How many sequences are running one inside another now, and the most there ever were.
    // A running sequence never starts another one inside it, so neither goes above 1.
    int sequenceDepth() const { return depth_; }
    int maxSequenceDepth() const { return maxDepth_; }

protected:
    void onLoad() override;
    // The pause between two steps, at the speed count it finds when it begins.
    virtual void pausa();

private:
    void botonClick(Sentido sentido);
    void runSequences();

    // The direction the option buttons ask for; none until the first choice.
    std::optional<Sentido> pedido_;
    // How many choices the option buttons have made; a sequence that sees it change starts over.
    unsigned eleccion_ = 0;
    int depth_ = 0;
    int maxDepth_ = 0;
};

}  // namespace efecto
