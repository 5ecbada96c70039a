#include "mpEmptyState.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

TMPEmptyState::TMPEmptyState(QAbstractItemView& _view, const QString& _text)
    : QObject(&_view), FView(_view), FViewport(_view.viewport()), FLabel(new QLabel(_text, FViewport)),
      FDescription(_view.accessibleDescription()) {
    FLabel->setObjectName(_view.objectName() + QStringLiteral("Empty"));
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setTextFormat(Qt::PlainText);
    // Clicks go to the list under it.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FViewport->installEventFilter(this);
    follow(FView.model());
}

void TMPEmptyState::setArmed(bool _armed) {
    FArmed = _armed;
    update();
}

bool TMPEmptyState::isShown() const {
    return FLabel && !FLabel->isHidden();
}

QString TMPEmptyState::text() const {
    return FLabel ? FLabel->text() : QString();
}

bool TMPEmptyState::eventFilter(QObject* _watched, QEvent* _event) {
    // Only events of a living list: a list being destroyed still sends some.
    if (!FLabel)
        return false;
    if (_watched == FViewport && _event->type() == QEvent::Resize)
        FLabel->setGeometry(FViewport->rect().adjusted(12, 12, -12, -12));
    // A list may get another model after this was made; its next paint finds it.
    if (_watched == FViewport && _event->type() == QEvent::Paint && FView.model() != FModel)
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
    if (!FLabel)
        return; // the list is being destroyed
    const bool shown = FArmed && (!FModel || FModel->rowCount() == 0);
    FLabel->setVisible(shown);
    // A screen reader hears it with the list it describes.
    FView.setAccessibleDescription(shown ? FLabel->text() : FDescription);
}
