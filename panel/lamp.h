// SPDX-License-Identifier: MIT
// A lamp of a window's row of eight, and painting a register value onto the row.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "panel/values.h"

namespace panel {

// A filled circle in one colour; setting the colour it already has does not repaint it. Any
// colour but white is lit: a lit lamp also carries a white glint, a dot at glint() up and to the
// left of its middle, so that it differs from an unlit one by more than its colour; both are
// outlined in the palette's text colour, which stands out from the window's.
// Assistive technology sees it as a text naming its data line and whether it is lit; a change is
// announced at once, and then at most once per kAnnounceInterval (the row is repainted every
// millisecond in botones), its last state always.
class Lamp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnnounceInterval = 250;  // ms

    // bit: the data line the lamp shows, 0 to 7.
    explicit Lamp(int bit, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    int bit() const { return bit_; }
    bool isLit() const { return color_ != QColor(Qt::white); }
    // The lamp's accessible name: "Luz del bit 3: encendida" or "...: apagada", translated.
    QString spokenText() const;
    // The middle of a lit lamp's glint, for a lamp drawn in disc.
    static QPointF glint(const QRectF& disc);

signals:
    // Sent with each announcement to assistive technology, with the text announced.
    void announced(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void announce();

    int bit_;
    QColor color_ = Qt::white;
    bool announcedLit_ = false;
    QTimer announceTimer_;
};

using LampRow = std::array<Lamp*, 8>;

// Sets all eight lamps from value, bit 7 first: lamp n takes lit when bit n is set, else white.
void paint(const LampRow& lamps, std::int16_t value, const QColor& lit);

QColor toColor(Rgb rgb);

// Lets assistive technology see lamps as Lamp says. Installed once, by the first lamp.
void installLampAccessibility();

}  // namespace panel
