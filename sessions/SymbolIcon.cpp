/*
 * Draws a small set of named symbols in one colour on a Qt Quick painted item. kNames decides
 * which names count as known. Setting the name or the colour schedules a repaint. paint() maps a
 * 24-unit square onto the item and draws the matching shapes with a round-capped pen, filling the
 * solid ones.
 */
#include "sessions/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace quelm {

namespace {

// Must hold every name paint() has a branch for: paint() returns early for any name missing here,
// so such a name would never be drawn.
const QStringList kNames = {QStringLiteral("play"),      QStringLiteral("pause"),
                            QStringLiteral("magnifier"), QStringLiteral("flag"),
                            QStringLiteral("trash"),           QStringLiteral("check-circle"),
                            QStringLiteral("share")};

}  // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The size QML uses when it sets no width or height.
    setImplicitSize(12, 12);
}

void SymbolIcon::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    emit nameChanged();
    // update() schedules a new paint() call.
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit colorChanged();
    update();
}

bool SymbolIcon::known() const { return isKnown(name_); }

bool SymbolIcon::isKnown(const QString& name) { return kNames.contains(name); }

// Drawn on a 24 × 24 grid, centred and scaled to the item.
void SymbolIcon::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    // A zero-sized item, or one with an unknown name, draws nothing.
    if (side <= 0 || !known()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Using the shorter edge keeps the grid square. A 48 × 30 item gives side 30, a scale of 1.25,
    // and a shift of 9 across that centres the icon.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24.0, side / 24.0);

    // The default stroke is 2 grid units with round ends; branches that fill shapes or need
    // another weight replace it.
    QPen pen(color_, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);

    if (name_ == u"play") {
        QPainterPath p;
        p.moveTo(7, 4);
        p.lineTo(20, 12);
        p.lineTo(7, 20);
        p.closeSubpath();
        // The filled triangle is also outlined with a round-joined pen, which rounds its corners.
        painter->setPen(QPen(color_, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(color_);
        painter->drawPath(p);
    } else if (name_ == u"pause") {
        // The two bars are fill only, with no outline.
        painter->setPen(Qt::NoPen);
        painter->setBrush(color_);
        painter->drawRoundedRect(QRectF(5.5, 4, 4.5, 16), 1.2, 1.2);
        painter->drawRoundedRect(QRectF(14, 4, 4.5, 16), 1.2, 1.2);
    } else if (name_ == u"magnifier") {
        painter->drawEllipse(QPointF(10, 10), 6, 6);
        // The handle is stroked heavier than the ring.
        painter->setPen(QPen(color_, 2.6, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    } else if (name_ == u"flag") {
        // The pole first, then the pennant as a closed wavy outline.
        painter->drawLine(QPointF(5, 3), QPointF(5, 21));
        QPainterPath p;
        p.moveTo(5, 4);
        p.cubicTo(9, 2, 12, 6, 19, 4);
        p.lineTo(19, 13);
        p.cubicTo(12, 15, 9, 11, 5, 13);
        painter->drawPath(p);
    } else if (name_ == u"trash") {
        // The lid line, then the handle above it as three strokes.
        painter->drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
        painter->drawLine(QPointF(9, 6), QPointF(9.5, 3.5));
        painter->drawLine(QPointF(9.5, 3.5), QPointF(14.5, 3.5));
        painter->drawLine(QPointF(14.5, 3.5), QPointF(15, 6));
        QPainterPath can;
        can.moveTo(5.5, 6);
        can.lineTo(6.8, 20);
        can.lineTo(17.2, 20);
        can.lineTo(18.5, 6);
        painter->drawPath(can);
        painter->drawLine(QPointF(10, 10), QPointF(10, 16));
        painter->drawLine(QPointF(14, 10), QPointF(14, 16));
    } else if (name_ == u"check-circle") {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color_);
        painter->drawEllipse(QPointF(12, 12), 10, 10);
        // The check is cut out of the disc, so whatever is behind shows through.
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        // In Clear mode only where the pen covers matters, not its colour.
        painter->setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(7.5, 12.5);
        check.lineTo(10.5, 15.5);
        check.lineTo(16.5, 8.5);
        painter->drawPath(check);
    } else if (name_ == u"share") {
        // An open box with a gap in its top edge, where the upward arrow passes through.
        QPainterPath box;
        box.moveTo(8, 9);
        box.lineTo(5, 9);
        box.lineTo(5, 21);
        box.lineTo(19, 21);
        box.lineTo(19, 9);
        box.lineTo(16, 9);
        painter->drawPath(box);
        painter->drawLine(QPointF(12, 2.5), QPointF(12, 14));
        painter->drawLine(QPointF(8, 6.5), QPointF(12, 2.5));
        painter->drawLine(QPointF(12, 2.5), QPointF(16, 6.5));
    }
}

}  // namespace quelm
