// SPDX-License-Identifier: MIT
// A lamp of a window's row of eight, and painting a register value onto the row.
#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>

#include "panel/values.h"

namespace panel {

// A filled circle in one colour; setting the colour it already has does not repaint it.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
};

using LampRow = std::array<Lamp*, 8>;

// Sets all eight lamps from value, bit 7 first: lamp n takes lit when bit n is set, else white.
void paint(const LampRow& lamps, std::int16_t value, const QColor& lit);

QColor toColor(Rgb rgb);

}  // namespace panel
