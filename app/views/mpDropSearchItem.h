// Paints one public drop found by a search, with a button at its right that imports it; a click on the
// button is told by importClicked.
#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

class TMPDropSearchItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 54;
    static constexpr int kButtonWidth = 50;
    static constexpr int kIconSize = 32;

    // _icon is the import button's picture.
    explicit TMPDropSearchItem(const QIcon& _icon, QObject* _parent = nullptr);

    void paint(QPainter* _painter, const QStyleOptionViewItem& _option,
               const QModelIndex& _index) const override;
    QSize sizeHint(const QStyleOptionViewItem& _option, const QModelIndex& _index) const override;

    // The import button of a row at _option.rect.
    QRect buttonRect(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;
    // The import button of _index's row as _view shows it, in its viewport's coordinates.
    QRect buttonRect(const QAbstractItemView& _view, const QModelIndex& _index) const;

signals:
    // The import button of _index's row was clicked (pressed and released on it).
    void importClicked(const QModelIndex& _index);

protected:
    bool editorEvent(QEvent* _event, QAbstractItemModel* _model, const QStyleOptionViewItem& _option,
                     const QModelIndex& _index) override;

private:
    QStyleOptionViewItem prepared(const QStyleOptionViewItem& _option, const QModelIndex& _index) const;

    QIcon FimgList;
    QPersistentModelIndex FPressed; // the row whose button the pointer went down on
};
