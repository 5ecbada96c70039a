// One public drop found by a search, with a button that imports it.
#pragma once

#include <QIcon>
#include <QObject>
#include <functional>

class QAbstractButton;
class QLabel;
class QListWidgetItem;
class QToolButton;
class QWidget;
class TMosspostBean;

class TMPDropSearchItem : public QObject {
    Q_OBJECT
public:
    // Receives the pressed import button; its tag leads to the drop (see buttonDrop).
    using TImportClick = std::function<void(QAbstractButton* _sender)>;

    // Builds the view inside _owner, which must already be a row of a list; the view ends with the row.
    // _drop stays owned by the caller's list and must outlive the row; _icon is the button's picture.
    TMPDropSearchItem(QListWidgetItem* _owner, TMosspostBean& _drop, const QIcon& _icon,
                      TImportClick _onBtnClick);

    int height() const;
    TMosspostBean* Drop() const { return FDrop; }
    QAbstractButton* importButton() const;

    // The view kept in a row's tag, or nullptr.
    static TMPDropSearchItem* fromRow(const QListWidgetItem* _row);
    // The drop an import button carries, or nullptr for any other object.
    static TMosspostBean* buttonDrop(const QObject* _button);

private:
    void layout();

    QWidget* FPanelBase;
    QWidget* FPanelLabel;
    QLabel* FDropLabel;
    QLabel* FTypeLabel;
    QToolButton* FImportButton;
    TMosspostBean* FDrop; // not owned
    QIcon FimgList;
};
