// SPDX-License-Identifier: MIT
#include "botones/form1.h"

#include "botones/valor.h"
#include "panel/texts.h"
#include "panel/translation.h"
#include "port/inpout.h"

namespace botones {

Form1::Form1(QWidget* parent)
    : PanelWindow(panel::Program::Botones, parent), Frame1(new QGroupBox(clientArea())) {
    const QFont font = panel::designFont(8.25, true);
    panel::design(Frame1, "Frame1", panel::text(panel::texts::kActivarSalidas),
                  panel::twips(600, 480, 6375, 1935));
    Frame1->setFont(font);

    for (int n = 0; n < 8; ++n) {
        auto* button = new QPushButton(Frame1);
        panel::design(button, QStringLiteral("boton(%1)").arg(n),
                      panel::text(panel::texts::kBit).arg(n),
                      panel::twips(360 + 720 * n, 480, 615, 375));
        button->setCheckable(true);
        button->setAccessibleDescription(panel::text(panel::texts::kBitDescripcion).arg(n));
        button->setFont(font);
        // Every change of the button's state, by a click, a key or assistive technology (whose
        // toggle action changes the state without a click).
        connect(button, &QPushButton::toggled, this, [this, n] { botonClick(n); });
        boton[static_cast<std::size_t>(n)] = button;
    }
    createLamps(Frame1, [](int n) { return std::pair{480 + 720 * n, 1080}; });
}

void Form1::botonClick(int index) {
    guarded([this, index] {
        const bool down = boton[static_cast<std::size_t>(index)]->isChecked();
        valor = nextValor(valor, index, down);
        inpout::Out32(puerto, valor);
    });
}

}  // namespace botones
