// Paints one message of a drop as a speech bubble between its author and its sending time; the row is as
// tall as the text needs at the list's width.
#pragma once

#include <QStyledItemDelegate>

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
    static constexpr int kTextPixels = 20;
    static constexpr int kDatePixels = 9;

    explicit TMPMessageItem(QObject* _parent = nullptr);

    void paint(QPainter* _painter, const QStyleOptionViewItem& _option,
               const QModelIndex& _index) const override;
    QSize sizeHint(const QStyleOptionViewItem& _option, const QModelIndex& _index) const override;

    // The bubble of a row at _option.rect: pointer and box.
    QRect bubbleRect(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;
    // The height of _text broken into lines of _width in the bubble's font (words wider than a line break
    // between characters).
    static int textHeight(const QFont& _font, const QString& _text, int _width);

private:
    QStyleOptionViewItem prepared(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;
};
