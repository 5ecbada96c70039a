// A sentence in the middle of an empty list that says what to do ("No messages yet"); it follows the
// list's rows, whatever kind of model the list has.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QLabel;

class TMPEmptyState : public QObject {
    Q_OBJECT
public:
    // Watches _view, whose parent it becomes; the sentence shows while the list has no row and is armed.
    TMPEmptyState(QAbstractItemView& _view, const QString& _text);

    // A list that is empty only because nothing was asked yet (no search, no drop opened) says nothing.
    void setArmed(bool _armed);
    bool isShown() const;
    QString text() const;

protected:
    bool eventFilter(QObject* _watched, QEvent* _event) override;

private:
    void follow(QAbstractItemModel* _model);
    void update();

    QAbstractItemView& FView;
    QWidget* FViewport;
    // A child of the view's viewport, which goes before the list's model does when the list is destroyed.
    QPointer<QLabel> FLabel;
    QPointer<QAbstractItemModel> FModel;
    QString FDescription; // the list's own, said while it has rows
    bool FArmed = true;
};
