// SPDX-License-Identifier: MIT
#include "panel/lamp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

#include "panel/texts.h"
#include "panel/translation.h"

namespace panel {

namespace {

class LampAccessible final : public QAccessibleWidget {
public:
    explicit LampAccessible(Lamp* lamp) : QAccessibleWidget(lamp, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* lamp = static_cast<const Lamp*>(widget());
        return t == QAccessible::Name ? lamp->spokenText() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* lampAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("panel::Lamp") && object && object->isWidgetType())
        return new LampAccessible(static_cast<Lamp*>(object));
    return nullptr;
}

}  // namespace

void installLampAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(lampAccessible);
        return true;
    }();
    (void)installed;
}

Lamp::Lamp(int bit, QWidget* parent) : QWidget(parent), bit_(bit) {
    installLampAccessibility();
    announceTimer_.setSingleShot(true);
    announceTimer_.setInterval(kAnnounceInterval);
    connect(&announceTimer_, &QTimer::timeout, this, [this] {
        if (isLit() != announcedLit_) announce();
    });
}

QString Lamp::spokenText() const {
    return isLit() ? text(texts::kLuzEncendida).arg(bit_) : text(texts::kLuzApagada).arg(bit_);
}

void Lamp::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    if (isLit() != announcedLit_ && !announceTimer_.isActive()) announce();
}

void Lamp::announce() {
    announcedLit_ = isLit();
    // The next change waits for the interval to pass; one that comes meanwhile is told then.
    announceTimer_.start();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announced(spokenText());
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outline = std::max(1.0, width() / 12.0);
    painter.setPen(QPen(palette().color(QPalette::WindowText), outline));
    painter.setBrush(color_);
    const QRectF disc =
        QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    painter.drawEllipse(disc);
    if (!isLit()) return;
    // A lit lamp's glint: a white dot up and to the left of its middle, which keeps its colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(glint(disc), disc.width() / 8, disc.width() / 8);
}

QPointF Lamp::glint(const QRectF& disc) {
    return disc.topLeft() + QPointF(disc.width() * 0.32, disc.height() * 0.32);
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
