// Paints one drop of the user's drop list: alias, type name and the new-messages marker.
#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

class TMPDropItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 65;
    static constexpr int kMarkerWidth = 50;
    static constexpr qreal kMarkerScale = 0.7;

    // _img is the new-messages picture; it is drawn at kMarkerScale of its size.
    explicit TMPDropItem(const QPixmap& _img, QObject* _parent = nullptr);

    void paint(QPainter* _painter, const QStyleOptionViewItem& _option,
               const QModelIndex& _index) const override;
    QSize sizeHint(const QStyleOptionViewItem& _option, const QModelIndex& _index) const override;

    // Where the marker is drawn in a row at _option.rect.
    static QRect markerRect(const QStyleOptionViewItem& _option);

private:
    QPixmap FImgNewMsg; // scaled once
};
