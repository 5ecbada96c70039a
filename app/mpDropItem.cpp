/*
 * Builds the row widget for one drop of a QListWidget: a panel with the alias, a new-message
 * marker and the type name, placed into its list item. The item object is parented to the panel,
 * and the panel lets clicks through to the row.
 */
#include "mpDropItem.h"

#include "mpDrop.h"
#include "mpRowView.h"

#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int kMarkerWidth = 50;
constexpr qreal kMarkerScale = 0.7;

} // namespace

TMPDropItem::TMPDropItem(QListWidgetItem* _owner, TMosspostBean& _drop, const QPixmap& _img) : FDrop(&_drop) {
    QListWidget& list = TMPRowView::listOf(_owner);
    FPanel = new QWidget;
    FPanel->setObjectName("FPanel");
    // The list owns the panel once setItemWidget runs, so this object ends together with the row.
    setParent(FPanel);
    FDropLabel = TMPRowView::makeLabel(FPanel, "FDropLabel", _drop.alias(), 4);
    FTypeLabel = TMPRowView::makeLabel(FPanel, "FTypeLabel", _drop.typeName(), 6);
    FStatusImage = new QLabel(FPanel);
    FStatusImage->setObjectName("FStatusImage");
    FImgNewMsg = _img;
    setMessageStatus(_drop.hasNewMsg());
    layout();
    list.setItemWidget(_owner, FPanel);
}

TMPDropItem* TMPDropItem::fromRow(const QListWidgetItem* _row) {
    return TMPRowView::viewOf<TMPDropItem>(_row);
}

void TMPDropItem::setMessageStatus(bool _hasNew) {
    // A null picture leaves the marker off even when there are new messages, and messageStatus
    // then reports false.
    FShowsNew = _hasNew && !FImgNewMsg.isNull();
    if (!FShowsNew) {
        FStatusImage->clear();
        return;
    }
    const qreal dpr = FImgNewMsg.devicePixelRatio();
    // The marker is 70% of the picture's logical size. For example, a 64x64 picture at ratio 2 is
    // 32x32 logical and is shown as 22x22. It is scaled to 44x44 device pixels so that it stays
    // sharp.
    const QSize shown = (QSizeF(FImgNewMsg.size()) / dpr * kMarkerScale).toSize();
    QPixmap scaled = FImgNewMsg.scaled(shown * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    FStatusImage->setPixmap(scaled);
}

void TMPDropItem::layout() {
    FPanel->setFixedHeight(kRowHeight);
    // Clicks reach the row, so the list selects and opens it.
    FPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* grid = new QGridLayout(FPanel);
    // Keeps the type name off the row's bottom line and the list's edge.
    grid->setContentsMargins(0, 0, 8, 5);
    grid->setSpacing(0);
    grid->addWidget(FDropLabel, 0, 0);
    grid->addWidget(FStatusImage, 0, 1);
    // The type name spans both columns of the second row, so right alignment ends it under the
    // marker's edge.
    grid->addWidget(FTypeLabel, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    TMPRowView::ownFont(*FDropLabel, 25, true);
    FDropLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    FTypeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FStatusImage->setFixedWidth(kMarkerWidth);
    FStatusImage->setAlignment(Qt::AlignCenter);
}
