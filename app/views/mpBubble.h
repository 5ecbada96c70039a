// A speech bubble: a rounded box with a pointer on its top edge, painted in one fill colour.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

class TMPBubble {
public:
    static constexpr int kPointerOffset = 20;
    static constexpr int kPointerLength = 10;
    static constexpr int kPointerWidth = 20;
    static constexpr qreal kRadius = 10;

    // Fills _area: the pointer takes its top kPointerLength pixels, the box the rest.
    static void paint(QPainter& _painter, const QRectF& _area, const QColor& _fill);
};
