/*
 * Painting steps shared by the row delegates. It draws the style's item background with the item's
 * own text, icon and check box removed, and takes the style's text area as the row's padded rect.
 * It also derives fonts of a given pixel size and weight and draws one elided line of text.
 */
#include "mpRowPainter.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace {

QStyle* styleOf(const QStyleOptionViewItem& _option) {
    // Without a widget in the option, the application's style is used.
    return _option.widget != nullptr ? _option.widget->style() : QApplication::style();
}

// The option of an item that shows nothing of its own: no text, no icon, no check box.
QStyleOptionViewItem bare(const QStyleOptionViewItem& _option) {
    QStyleOptionViewItem opt(_option);
    opt.text.clear();
    opt.icon = QIcon();
    // Clearing the feature flags as well stops the style from reserving or drawing space for parts
    // that are not there.
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasCheckIndicator);
    return opt;
}

} // namespace

void TMPRowPainter::drawGround(QPainter& _painter, const QStyleOptionViewItem& _option) {
    const QStyleOptionViewItem opt = bare(_option);
    styleOf(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, &_painter, opt.widget);
}

QRect TMPRowPainter::paddedRect(const QStyleOptionViewItem& _option) {
    QStyleOptionViewItem opt = bare(_option);
    opt.showDecorationSelected = true;
    return styleOf(opt)->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
}

QFont TMPRowPainter::font(const QStyleOptionViewItem& _option, int _pixelSize, bool _bold) {
    QFont f = _option.font;
    f.setPixelSize(_pixelSize);
    f.setBold(_bold);
    return f;
}

void TMPRowPainter::drawLine(QPainter& _painter, const QRect& _box, Qt::Alignment _align,
                             const QString& _text, const QColor& _colour) {
    // Elided with the painter's current font, so callers set the font first.
    const QString shown = _painter.fontMetrics().elidedText(_text, Qt::ElideRight, _box.width());
    _painter.setPen(_colour);
    // TextSingleLine keeps any line breaks in the text from starting new lines.
    _painter.drawText(_box, static_cast<int>(_align | Qt::TextSingleLine), shown);
}
