/*
 * Paints each message as a bubble, with the author line above it and the sending time below it.
 * The text is a QTextLayout taken from textOf. sizeHint and paint ask textOf for the same width,
 * so the height a row is given is the height its text is drawn at. Layouts are cached in FLaidOut
 * under the drop, message id, width, text hash and font. The whole cache is dropped once it holds
 * kKept entries. Text taller than its bubble keeps as many whole lines as fit, followed by a line
 * holding an ellipsis.
 */
#include "mpMessageItem.h"

#include "mpBubble.h"
#include "mpListView.h"
#include "mpRoles.h"
#include "mpRowPainter.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

// The text as lines: line feeds (and CR LF) end a line, as they did in a label.
QString asLines(QString _text) {
    // CR LF goes first so it becomes one break, not two. A layout breaks its lines at
    // QChar::LineSeparator, so lone CR and LF become that.
    _text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    _text.replace(QChar('\r'), QChar::LineSeparator);
    _text.replace(QChar('\n'), QChar::LineSeparator);
    return _text;
}

// Breaks _layout into lines of _width, one below the other.
void breakLines(QTextLayout& _layout, int _width) {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Between words, and inside a word only when it is wider than a line (a link, a key).
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
    qreal y = 0;
    _layout.beginLayout();
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
        // At least one pixel wide, so a row with no room still gets its lines.
        line.setLineWidth(std::max(_width, 1));
        line.setPosition(QPointF(0, y));
        // Each line starts where the previous one ended, so the bounding height is the sum of the
        // line heights.
        y += line.height();
    }
    _layout.endLayout();
}

// The width a row gets: the list's viewport's, whatever the view passes in the option.
int rowWidth(const QStyleOptionViewItem& _option) {
    // The option's rect may not be the row's real width when sizeHint is asked, so the viewport's
    // width is used.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(_option.widget))
        return view->viewport()->width();
    return _option.rect.width();
}

} // namespace

TMPMessageItem::TMPMessageItem(QObject* _parent) : QStyledItemDelegate(_parent) {}

const QTextLayout& TMPMessageItem::textOf(const QStyleOptionViewItem& _option, const QModelIndex& _index,
                                          int _width) const {
    constexpr qsizetype kKept = 256; // rows of a few drops' worth of messages
    const QString text = _index.data(TMPRole::Text).toString();
    const QFont font = TMPRowPainter::font(_option, kTextPixels, false);
    // For example, drop "abc", message 7 and width 360 give "abc#7@360/" followed by the text hash
    // and the font key. Edited text or another font therefore gets a new layout.
    const QString key = _index.data(TMPRole::DropId).toString() + '#' +
                        QString::number(_index.data(TMPRole::MessageId).toInt()) + '@' +
                        QString::number(_width) + '/' + QString::number(qHash(text)) + '/' + font.key();
    if (const auto found = FLaidOut.constFind(key); found != FLaidOut.constEnd())
        return **found;
    // The returned reference lives only until a later call clears the cache, so a caller uses it
    // before asking again.
    if (FLaidOut.size() >= kKept)
        FLaidOut.clear();
    auto layout = std::make_shared<QTextLayout>(asLines(text), font);
    breakLines(*layout, _width);
    // insert returns an iterator, and its value is the shared pointer just stored.
    return *FLaidOut.insert(key, std::move(layout)).value();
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
    // The author line sits above the bubble and has the bubble's width.
    const QRect author(bubble.left(), opt.rect.top(), bubble.width(), kAuthorHeight);
    TMPRowPainter::drawLine(*_painter, author, Qt::AlignLeft | Qt::AlignVCenter,
                            _index.data(TMPRole::Author).toString(), colours.primary(enabled));
    _painter->setFont(TMPRowPainter::font(opt, kDatePixels, false));
    // Starts just below the bubble, right-aligned.
    const QRect date(bubble.left(), bubble.bottom() + 1, bubble.width(), kDateHeight);
    TMPRowPainter::drawLine(*_painter, date, Qt::AlignRight | Qt::AlignVCenter,
                            _index.data(TMPRole::SentAt).toString(), colours.secondaryText(enabled));

    const bool own = _index.data(TMPRole::Own).toBool();
    TMPBubble::paint(*_painter, bubble, own ? colours.ownBubble : colours.otherBubble);
    _painter->setPen(colours.bubbleText);
    // The same width sizeHint measures with, so the cached layout from sizing is found here.
    drawText(*_painter, textOf(opt, _index, bubble.width() - kTextMargin), bubble);
    _painter->restore();
}

void TMPMessageItem::drawText(QPainter& _painter, const QTextLayout& _text, const QRect& _bubble) {
    const QPointF origin(_bubble.left() + kTextLeft, _bubble.top() + kTextTop);
    // The vertical room inside the bubble, counted from the text's origin. For example, a bubble
    // from 22 to 104 gives an origin at 42 and room of 105 - 8 - 42 = 55.
    const qreal room = _bubble.bottom() + 1 - kTextBottom - origin.y();
    if (_text.boundingRect().height() <= room) {
        _text.draw(&_painter, origin);
        return;
    }
    // Only the lines that fit with a line of "…" below them.
    const qreal ellipsis = QFontMetricsF(_text.font()).height();
    qreal shown = 0;
    for (int i = 0; i < _text.lineCount(); ++i) {
        const qreal bottom = _text.lineAt(i).rect().bottom();
        if (bottom + ellipsis > room)
            break;
        shown = bottom;
    }
    _painter.save();
    // The clip hides every line below the kept ones.
    _painter.setClipRect(QRectF(origin, QSizeF(_bubble.width(), shown)));
    _text.draw(&_painter, origin);
    _painter.restore();
    _painter.setFont(_text.font());
    // drawText takes a baseline, so adding the ascent puts the ellipsis's top where the kept lines
    // end.
    _painter.drawText(QPointF(origin.x(), origin.y() + shown + QFontMetricsF(_text.font()).ascent()),
                      QStringLiteral("…"));
}

QSize TMPMessageItem::sizeHint(const QStyleOptionViewItem& _item, const QModelIndex& _index) const {
    QStyleOptionViewItem opt = prepared(_item, _index);
    // Only the padded width is read below, so the height here is never used.
    opt.rect = QRect(0, 0, rowWidth(_item), 100);
    const int textWidth = TMPRowPainter::paddedRect(opt).width() - kTextMargin;
    const qreal height = textOf(opt, _index, textWidth).boundingRect().height();
    // As wide as the list: a list view gives its rows the viewport's width.
    return QSize(0, std::min(static_cast<int>(std::ceil(height)) + kFrameExtra, kMaxRowHeight));
}
