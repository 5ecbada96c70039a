/*
 * Shows a centred sentence over an item view's viewport while the view's model has no rows and the
 * state is armed, and hides it otherwise. It filters events from the viewport, to keep the label
 * sized, and from the view, to notice a replaced model. follow() moves the row-count signals to
 * the current model, and update() works out visibility and the view's accessible description.
 */
#include "mpEmptyState.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

// The view is the QObject parent, so this object is deleted with the view; the label is a child of
// the viewport and sits over the rows.
TMPEmptyState::TMPEmptyState(QAbstractItemView& _view, const QString& _text)
    : QObject(&_view), FView(_view), FLabel(new QLabel(_text, _view.viewport())) {
    FLabel->setObjectName(_view.objectName() + QStringLiteral("Empty"));
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setTextFormat(Qt::PlainText);
    // Clicks go to the list under it.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FView.viewport()->installEventFilter(this);
    FView.installEventFilter(this);
    follow(FView.model());
}

void TMPEmptyState::setArmed(bool _armed) {
    FArmed = _armed;
    update();
}

bool TMPEmptyState::isShown() const {
    return !FLabel->isHidden();
}

QString TMPEmptyState::text() const {
    return FLabel->text();
}

bool TMPEmptyState::eventFilter(QObject* _watched, QEvent* _event) {
    // Keeps a 12-pixel margin: a 300 by 200 viewport gives a label at (12, 12) sized 276 by 176.
    if (_watched == FView.viewport() && _event->type() == QEvent::Resize)
        FLabel->setGeometry(FView.viewport()->rect().adjusted(12, 12, -12, -12));
    // A list may get another model after this was made; the next event after that finds it.
    if (_watched == &FView && FView.model() != FModel)
        follow(FView.model());
    return QObject::eventFilter(_watched, _event);
}

void TMPEmptyState::follow(QAbstractItemModel* _model) {
    if (FModel)
        disconnect(FModel, nullptr, this, nullptr);
    FModel = _model;
    if (FModel) {
        connect(FModel, &QAbstractItemModel::rowsInserted, this, &TMPEmptyState::update);
        connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TMPEmptyState::update);
        connect(FModel, &QAbstractItemModel::modelReset, this, &TMPEmptyState::update);
        connect(FModel, &QAbstractItemModel::layoutChanged, this, &TMPEmptyState::update);
    }
    update();
}

void TMPEmptyState::update() {
    // A missing model counts as empty.
    const bool shown = FArmed && (!FModel || FModel->rowCount() == 0);
    FLabel->setVisible(shown);
    // A screen reader hears it with the list it describes.
    FView.setAccessibleDescription(shown ? FLabel->text() : QString());
}
