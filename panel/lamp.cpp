// SPDX-License-Identifier: MIT
#include "panel/lamp.h"

#include <QPainter>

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

}  // namespace panel
