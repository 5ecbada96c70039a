// What the three row delegates share: the row's ground drawn by the style (hover, selection, separating
// line), the area inside the style's padding, fonts of their own size, and one-line texts cut with "…".
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QStyleOptionViewItem;
class QColor;

class TMPRowPainter {
public:
    // The row's ground as the style draws an item without text or icon.
    static void drawGround(QPainter& _painter, const QStyleOptionViewItem& _option);
    // The row inside the style's item padding, where row widgets used to be placed.
    static QRect paddedRect(const QStyleOptionViewItem& _option);
    // The view's font at _pixelSize (its own size and weight: the page's fonts do not reach it).
    static QFont font(const QStyleOptionViewItem& _option, int _pixelSize, bool _bold);
    // One line of plain text in _box, ended with "…" when it is wider.
    static void drawLine(QPainter& _painter, const QRect& _box, Qt::Alignment _align, const QString& _text,
                         const QColor& _colour);
};
