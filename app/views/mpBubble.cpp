/*
 * Paints a speech bubble by uniting a rounded box with a triangle on its top edge into one path,
 * then filling that path with no outline.
 */
#include "mpBubble.h"

#include <QPainter>
#include <QPainterPath>

void TMPBubble::paint(QPainter& _painter, const QRectF& _area, const QColor& _fill) {
    const QRectF box(_area.left(), _area.top() + kPointerLength, _area.width(),
                     _area.height() - kPointerLength);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    const qreal left = _area.left() + kPointerOffset;
    QPainterPath pointer;
    // The triangle's base sits one pixel inside the box, so the union leaves no seam. Example:
    // with _area at top 0, the box starts at 10 and the tip reaches 0.
    pointer.moveTo(left, box.top() + 1);
    pointer.lineTo(left + kPointerWidth / 2.0, _area.top());
    pointer.lineTo(left + kPointerWidth, box.top() + 1);
    pointer.closeSubpath();
    path = path.united(pointer);

    _painter.save();
    _painter.setRenderHint(QPainter::Antialiasing);
    _painter.setPen(Qt::NoPen);
    _painter.setBrush(_fill);
    _painter.drawPath(path);
    _painter.restore();
}
