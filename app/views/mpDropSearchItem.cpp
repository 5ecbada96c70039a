/*
 * Paints each search hit as a row with a bold alias at the top, the type name at the bottom and an
 * import icon in a strip kButtonWidth wide at the right. Paint, editorEvent and the view-based
 * overload all get the strip from buttonRect, so what is drawn and what is hit-tested agree.
 * editorEvent remembers in FPressed the row whose button a left press landed on, and emits
 * importClicked when the release lands on the button of that same row. The hover fill behind the
 * icon needs the view's mouse tracking, because the row has to be repainted as the pointer moves.
 */
#include "mpDropSearchItem.h"

#include "mpListView.h"
#include "mpRoles.h"
#include "mpRowPainter.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kAliasPixels = 24;
constexpr int kAliasTop = 3; // keeps the alias off the row's upper line
const QString kAliasIndent(3, ' ');
const QString kTypeIndent(7, ' ');

// The row inside the style's padding, down to the separating line at the row's foot.
QRect content(const QStyleOptionViewItem& _option) {
    // The bottom comes from the row's own rect, not the padded one, so the style's bottom padding
    // is not kept. For example, a row from y 0 to 53 gives content ending at 52, which leaves
    // pixel row 53 for the separating line.
    const QRect padded = TMPRowPainter::paddedRect(_option);
    return QRect(padded.topLeft(), QPoint(padded.right(), _option.rect.bottom() - 1));
}

bool pointerOn(const QStyleOptionViewItem& _option, const QRect& _area) {
    // State_MouseOver only says the pointer is somewhere on the row, so the cursor's current place
    // is mapped into the viewport and tested against the area. Without an item view as the widget,
    // the answer is false.
    const auto* view = qobject_cast<const QAbstractItemView*>(_option.widget);
    return view != nullptr && _area.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
}

} // namespace

TMPDropSearchItem::TMPDropSearchItem(const QIcon& _icon, QObject* _parent)
    : QStyledItemDelegate(_parent), FimgList(_icon) {}

// Copies the option and fills it from the model through initStyleOption, so the index's font,
// state and palette roles apply to both paint and buttonRect.
QStyleOptionViewItem TMPDropSearchItem::prepared(const QStyleOptionViewItem& _option,
                                                 const QModelIndex& _index) const {
    QStyleOptionViewItem opt(_option);
    initStyleOption(&opt, _index);
    return opt;
}

QRect TMPDropSearchItem::buttonRect(const QStyleOptionViewItem& _option, const QModelIndex& _index) const {
    const QRect box = content(prepared(_option, _index));
    // A strip at the right edge, as tall as the content. For example, content whose right edge is
    // 399 gives a left edge of 399 - 50 + 1 = 350, so the strip covers columns 350 to 399.
    return QRect(box.right() - kButtonWidth + 1, box.top(), kButtonWidth, box.height());
}

QRect TMPDropSearchItem::buttonRect(const QAbstractItemView& _view, const QModelIndex& _index) const {
    // Builds the option that the view would pass, so callers outside painting get the same rect.
    // visualRect puts it in viewport coordinates, and an index with no row gives an empty rect.
    QStyleOptionViewItem option;
    option.initFrom(_view.viewport());
    option.widget = &_view;
    option.font = _view.font();
    option.rect = _view.visualRect(_index);
    return buttonRect(option, _index);
}

void TMPDropSearchItem::paint(QPainter* _painter, const QStyleOptionViewItem& _item,
                              const QModelIndex& _index) const {
    const QStyleOptionViewItem opt = prepared(_item, _index);
    TMPRowPainter::drawGround(*_painter, opt);
    const TMPRowColours colours = TMPListView::coloursOf(opt.widget, opt.palette);
    const bool enabled = opt.state.testFlag(QStyle::State_Enabled);
    const QRect box = content(opt);
    // Passed the unprepared option, because buttonRect prepares it itself.
    const QRect button = buttonRect(_item, _index);
    const int typeHeight = QFontMetrics(opt.font).height();

    _painter->save();
    _painter->setFont(TMPRowPainter::font(opt, kAliasPixels, true));
    // The alias gets the height left over above the type line, and its width stops at the button
    // so the elided text ends before the icon. For example, content from 0 to 52 (53 high) with a
    // 16-pixel font line gives an alias box 53 - 3 - 16 = 34 high and a type box from 37 to 52.
    const QRect aliasBox(box.left(), box.top() + kAliasTop, button.left() - box.left(),
                         box.height() - kAliasTop - typeHeight);
    TMPRowPainter::drawLine(*_painter, aliasBox, Qt::AlignLeft | Qt::AlignTop,
                            kAliasIndent + _index.data(TMPRole::Alias).toString(), colours.primary(enabled));
    // Switches back from the bold alias font, because typeHeight was measured with this font.
    _painter->setFont(opt.font);
    const QRect typeBox(box.left(), box.bottom() - typeHeight + 1, aliasBox.width(), typeHeight);
    TMPRowPainter::drawLine(*_painter, typeBox, Qt::AlignLeft | Qt::AlignVCenter,
                            kTypeIndent + _index.data(TMPRole::TypeName).toString(),
                            colours.secondaryText(enabled));

    // Drawn as a raised tool button: flat until the pointer is on it.
    if (enabled && opt.state.testFlag(QStyle::State_MouseOver) && pointerOn(opt, button)) {
        _painter->setRenderHint(QPainter::Antialiasing);
        _painter->setPen(Qt::NoPen);
        _painter->setBrush(colours.buttonHover);
        // Inset by 2 pixels on each side, with 6-pixel corners.
        _painter->drawRoundedRect(QRectF(button).adjusted(2, 2, -2, -2), 6, 6);
    }
    QRect icon(0, 0, kIconSize, kIconSize);
    icon.moveCenter(button.center());
    // The icon is a kIconSize square centred in the strip, and it is drawn in the disabled mode
    // while the list is disabled.
    FimgList.paint(_painter, icon, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    // Undoes the fonts, antialiasing, pen and brush set above.
    _painter->restore();
}

// Every hit row is kRowHeight (54) high, whatever its contents.
QSize TMPDropSearchItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // As wide as the list: a list view gives its rows the viewport's width.
    return QSize(0, kRowHeight);
}

bool TMPDropSearchItem::editorEvent(QEvent* _event, QAbstractItemModel* _model,
                                    const QStyleOptionViewItem& _option, const QModelIndex& _index) {
    const auto type = _event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(_event, _model, _option, _index);
    const auto* mouse = static_cast<QMouseEvent*>(_event);
    // Only the left button counts. The event position is in viewport coordinates, the same as
    // _option.rect.
    const bool onButton = mouse->button() == Qt::LeftButton &&
                          buttonRect(_option, _index).contains(mouse->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        FPressed = onButton ? QPersistentModelIndex(_index) : QPersistentModelIndex();
        // Returning false lets the view still handle the press, so the row becomes current or
        // selected as usual.
        return false;
    }
    // A press on one row's button and a release on another's emits nothing. Because the index is
    // persistent, it follows its row if rows move, and it turns invalid if that row is removed.
    const bool clicked = onButton && FPressed.isValid() && FPressed == _index;
    FPressed = QPersistentModelIndex();
    if (clicked)
        emit importClicked(_index);
    // True only for a click, so the view treats that release as handled.
    return clicked;
}
