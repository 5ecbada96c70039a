// Paints one message of a drop as a speech bubble between its author and its sending time; the row is as
// tall as the text needs at the list's width.
#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <memory>

class QTextLayout;

class TMPMessageItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kFrameExtra = 65; // author line, date line and the bubble's padding around the text
    static constexpr int kAuthorHeight = 22;
    static constexpr int kDateHeight = 14;
    static constexpr int kTextLeft = 10; // the text's place inside the bubble
    static constexpr int kTextTop = 20;
    static constexpr int kTextMargin = 40; // the bubble is this much wider than its text
    static constexpr int kTextBottom = 8;  // the bubble's room below its text
    static constexpr int kTextPixels = 20;
    static constexpr int kDatePixels = 9;
    // A list view cuts its rows at 32767 pixels: a longer text ends in "…" inside a row of this height.
    static constexpr int kMaxRowHeight = 30000;

    explicit TMPMessageItem(QObject* _parent = nullptr);

    void paint(QPainter* _painter, const QStyleOptionViewItem& _option,
               const QModelIndex& _index) const override;
    QSize sizeHint(const QStyleOptionViewItem& _option, const QModelIndex& _index) const override;

    // The bubble of a row at _option.rect: pointer and box.
    QRect bubbleRect(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;

private:
    QStyleOptionViewItem prepared(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;
    // The row's text broken into lines of _width, kept for the next size and paint of the row: a long
    // text (up to the service's 64 KiB) is shaped once per width, not on every paint.
    static void drawText(QPainter& _painter, const QTextLayout& _text, const QRect& _bubble);
    const QTextLayout& textOf(const QStyleOptionViewItem& _option, const QModelIndex& _index,
                              int _width) const;

    mutable QHash<QString, std::shared_ptr<QTextLayout>> FLaidOut;
};
