#include "mpMessageItem.h"

#include "mpBubble.h"
#include "mpListView.h"
#include "mpRoles.h"
#include "mpRowPainter.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

// The text as lines: line feeds (and CR LF) end a line, as they did in a label.
QString asLines(QString _text) {
    _text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    _text.replace(QChar('\r'), QChar::LineSeparator);
    _text.replace(QChar('\n'), QChar::LineSeparator);
    return _text;
}

// Breaks _layout into lines of _width; returns their height.
qreal breakLines(QTextLayout& _layout, int _width) {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Between words, and inside a word only when it is wider than a line (a link, a key).
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
    qreal y = 0;
    _layout.beginLayout();
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
        line.setLineWidth(std::max(_width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    _layout.endLayout();
    return y;
}

// The width a row gets: the list's viewport's, whatever the view passes in the option.
int rowWidth(const QStyleOptionViewItem& _option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(_option.widget))
        return view->viewport()->width();
    return _option.rect.width();
}

} // namespace

TMPMessageItem::TMPMessageItem(QObject* _parent) : QStyledItemDelegate(_parent) {}

int TMPMessageItem::textHeight(const QFont& _font, const QString& _text, int _width) {
    QTextLayout layout(asLines(_text), _font);
    return static_cast<int>(std::ceil(breakLines(layout, _width)));
}

QStyleOptionViewItem TMPMessageItem::prepared(const QStyleOptionViewItem& _option,
                                              const QModelIndex& _index) const {
    QStyleOptionViewItem opt(_option);
    initStyleOption(&opt, _index);
    return opt;
}

QRect TMPMessageItem::bubbleRect(const QStyleOptionViewItem& _option, const QModelIndex& _index) const {
    const QStyleOptionViewItem opt = prepared(_option, _index);
    const QRect padded = TMPRowPainter::paddedRect(opt);
    // Between the author line at the row's top and the date line above its separating line.
    return QRect(QPoint(padded.left(), opt.rect.top() + kAuthorHeight),
                 QPoint(padded.right(), opt.rect.bottom() - 1 - kDateHeight));
}

void TMPMessageItem::paint(QPainter* _painter, const QStyleOptionViewItem& _item,
                           const QModelIndex& _index) const {
    const QStyleOptionViewItem opt = prepared(_item, _index);
    TMPRowPainter::drawGround(*_painter, opt);
    const TMPRowColours colours = TMPListView::coloursOf(opt.widget, opt.palette);
    const bool enabled = opt.state.testFlag(QStyle::State_Enabled);
    const QRect bubble = bubbleRect(_item, _index);

    _painter->save();
    _painter->setFont(opt.font);
    const QRect author(bubble.left(), opt.rect.top(), bubble.width(), kAuthorHeight);
    TMPRowPainter::drawLine(*_painter, author, Qt::AlignLeft | Qt::AlignVCenter,
                            _index.data(TMPRole::Author).toString(), colours.primary(enabled));
    _painter->setFont(TMPRowPainter::font(opt, kDatePixels, false));
    const QRect date(bubble.left(), bubble.bottom() + 1, bubble.width(), kDateHeight);
    TMPRowPainter::drawLine(*_painter, date, Qt::AlignRight | Qt::AlignVCenter,
                            _index.data(TMPRole::SentAt).toString(), colours.secondaryText(enabled));

    const bool own = _index.data(TMPRole::Own).toBool();
    TMPBubble::paint(*_painter, bubble, own ? colours.ownBubble : colours.otherBubble);
    QTextLayout text(asLines(_index.data(TMPRole::Text).toString()),
                     TMPRowPainter::font(opt, kTextPixels, false));
    breakLines(text, bubble.width() - kTextMargin);
    _painter->setPen(colours.bubbleText);
    _painter->setClipRect(bubble);
    text.draw(_painter, QPointF(bubble.left() + kTextLeft, bubble.top() + kTextTop));
    _painter->restore();
}

QSize TMPMessageItem::sizeHint(const QStyleOptionViewItem& _item, const QModelIndex& _index) const {
    QStyleOptionViewItem opt = prepared(_item, _index);
    opt.rect = QRect(0, 0, rowWidth(_item), 100);
    const int textWidth = TMPRowPainter::paddedRect(opt).width() - kTextMargin;
    const QString text = _index.data(TMPRole::Text).toString();
    // As wide as the list: a list view gives its rows the viewport's width.
    return QSize(0, textHeight(TMPRowPainter::font(opt, kTextPixels, false), text, textWidth) + kFrameExtra);
}
