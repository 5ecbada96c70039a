/*
 * Paints each row of the drop list: the alias large and bottom-aligned in the upper part, the type
 * name right-aligned on its own line at the foot, and a marker picture on the right when the row
 * has new messages. content, markerRect and typeLineHeight give every part one shared geometry, so
 * they must change together. The marker picture is scaled once in the constructor and greyed at
 * paint time while the list is disabled.
 */
#include "mpDropItem.h"

#include "mpListView.h"
#include "mpRoles.h"
#include "mpRowPainter.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kRightMargin = 8; // keeps the type name and the marker off the list's edge
constexpr int kAliasPixels = 25;
const QString kAliasIndent(4, ' ');
const QString kTypeIndent(6, ' ');

// The row inside the style's padding, down to the separating line at the row's foot.
QRect content(const QStyleOptionViewItem& _option) {
    const QRect padded = TMPRowPainter::paddedRect(_option);
    // The bottom stops one pixel above the row's last line, which the separator takes.
    return QRect(QPoint(padded.left(), padded.top()),
                 QPoint(padded.right() - kRightMargin, _option.rect.bottom() - 1));
}

int typeLineHeight(const QStyleOptionViewItem& _option) {
    return QFontMetrics(_option.font).height();
}

} // namespace

TMPDropItem::TMPDropItem(const QPixmap& _img, QObject* _parent) : QStyledItemDelegate(_parent) {
    if (_img.isNull())
        return;
    const qreal dpr = _img.devicePixelRatio();
    // The size is worked out in device-independent pixels and scaled back by the ratio. Example: a
    // 64x64 image at ratio 2 is 32x32 on screen; that is multiplied by kMarkerScale and then
    // doubled again for the stored pixels.
    const QSize shown = (QSizeF(_img.size()) / dpr * kMarkerScale).toSize();
    FImgNewMsg = _img.scaled(shown * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FImgNewMsg.setDevicePixelRatio(dpr);
}

QRect TMPDropItem::markerRect(const QStyleOptionViewItem& _option) {
    const QRect box = content(_option);
    // The marker takes the right kMarkerWidth columns of the content and the height above the type
    // line.
    return QRect(box.right() - kMarkerWidth + 1, box.top(), kMarkerWidth,
                 box.height() - typeLineHeight(_option));
}

void TMPDropItem::paint(QPainter* _painter, const QStyleOptionViewItem& _item,
                        const QModelIndex& _index) const {
    QStyleOptionViewItem _option(_item);
    initStyleOption(&_option, _index);
    TMPRowPainter::drawGround(*_painter, _option);
    const TMPRowColours colours = TMPListView::coloursOf(_option.widget, _option.palette);
    const bool enabled = _option.state.testFlag(QStyle::State_Enabled);
    const QRect box = content(_option);
    const int typeHeight = typeLineHeight(_option);
    const QRect marker = markerRect(_option);

    _painter->save();
    _painter->setFont(TMPRowPainter::font(_option, kAliasPixels, true));
    // The alias box ends where the marker begins, so the two never overlap.
    const QRect aliasBox(box.left(), box.top(), marker.left() - box.left(), box.height() - typeHeight);
    TMPRowPainter::drawLine(*_painter, aliasBox, Qt::AlignLeft | Qt::AlignBottom,
                            kAliasIndent + _index.data(TMPRole::Alias).toString(), colours.primary(enabled));
    _painter->setFont(_option.font);
    const QRect typeBox(box.left(), box.bottom() - typeHeight + 1, box.width(), typeHeight);
    TMPRowPainter::drawLine(*_painter, typeBox, Qt::AlignRight | Qt::AlignVCenter,
                            kTypeIndent + _index.data(TMPRole::TypeName).toString(),
                            colours.secondaryText(enabled));
    // A null picture, which comes from a null image at construction, paints no marker even for
    // rows with new messages.
    if (_index.data(TMPRole::NewMessages).toBool() && !FImgNewMsg.isNull()) {
        const QSize size = FImgNewMsg.deviceIndependentSize().toSize();
        QRect at(QPoint(0, 0), size);
        at.moveCenter(marker.center());
        // Greyed with the list while an operation runs, as the style greys a disabled label's picture.
        const QStyle* style = _option.widget != nullptr ? _option.widget->style() : QApplication::style();
        _painter->drawPixmap(at, enabled ? FImgNewMsg
                                         : style->generatedIconPixmap(QIcon::Disabled, FImgNewMsg, &_option));
    }
    _painter->restore();
}

QSize TMPDropItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // As wide as the list: a list view gives its rows the viewport's width.
    return QSize(0, kRowHeight);
}
