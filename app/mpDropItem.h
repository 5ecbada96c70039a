// One drop of the user's drop list: alias, type name and a new-message marker.
#pragma once

#include <QObject>
#include <QPixmap>

class QLabel;
class QListWidgetItem;
class QWidget;
class TMosspostBean;

class TMPDropItem : public QObject {
    Q_OBJECT
public:
    // Builds the view inside _owner, which must already be a row of a list; the view ends with the row.
    // _drop stays owned by the caller's list and must outlive the row; _img is the new-message picture.
    TMPDropItem(QListWidgetItem* _owner, TMosspostBean& _drop, const QPixmap& _img);

    void setMessageStatus(bool _hasNew);
    bool messageStatus() const { return FShowsNew; }

    static constexpr int kRowHeight = 65;
    int height() const { return kRowHeight; }
    TMosspostBean* Drop() const { return FDrop; }

    // The view kept in a row's tag, or nullptr.
    static TMPDropItem* fromRow(const QListWidgetItem* _row);

private:
    void layout();

    QWidget* FPanel;
    QLabel* FDropLabel;
    QLabel* FTypeLabel;
    QLabel* FStatusImage;
    QPixmap FImgNewMsg;
    TMosspostBean* FDrop; // not owned
    bool FShowsNew = false;
};
