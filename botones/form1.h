// SPDX-License-Identifier: MIT
// The window of botones: eight toggle buttons, one per data line, and the lamps that show the
// port as read back.
#pragma once

#include <QGroupBox>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "panel/window.h"

namespace botones {

class Form1 : public panel::PanelWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // The byte the buttons have asked for; never read back from the port.
    std::int16_t valor = 0;

    QGroupBox* Frame1;
    std::array<QPushButton*, 8> boton{};

private:
    void botonClick(int index);
};

}  // namespace botones
