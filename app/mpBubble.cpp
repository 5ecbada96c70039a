/*
 * Paints a translucent-backed widget as one filled shape: a rounded box with a triangular pointer
 * above it, in the colour that setFill sets and repaints with.
 */
#include "mpBubble.h"

#include <QPainter>
#include <QPainterPath>

TMPBubble::TMPBubble(QWidget* _parent) : QWidget(_parent) {
    setObjectName("FMsgBubble");
    setAttribute(Qt::WA_TranslucentBackground);
}

void TMPBubble::setFill(const QColor& _fill) {
    FFill = _fill;
    update();
}

void TMPBubble::paintEvent(QPaintEvent*) {
    // With the defaults the box starts at y=10, and the pointer runs from x=20 to x=40 with its
    // tip at (30,0). Its base sits at y=11, inside the box, so the union leaves no seam.
    const QRectF box(0, kPointerLength, width(), height() - kPointerLength);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    QPainterPath pointer;
    pointer.moveTo(kPointerOffset, kPointerLength + 1);
    pointer.lineTo(kPointerOffset + kPointerWidth / 2.0, 0);
    pointer.lineTo(kPointerOffset + kPointerWidth, kPointerLength + 1);
    pointer.closeSubpath();
    path = path.united(pointer);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(FFill);
    p.drawPath(path);
}
