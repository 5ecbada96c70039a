// The drop list page and the messages page.
#include "fMain.h"

#include "mpDropItem.h"
#include "mpEmptyState.h"
#include "mpMessageItem.h"
#include "ui_fMain.h"

#include <QScopeGuard>
#include <QScrollBar>

namespace {
constexpr int kFirstPaintScroll = 1000;
}

void TMain::btnReloadDropsClick() {
    // Markers and removed rows follow the drops in the snapshot; the removed ones are named, and a pass
    // that ended early shows why.
    perform<TMPMarkerOutcome>(
        TMPOperation::refreshMarkers, [](TMPSession& _s) { return _s.btnReloadDrops(); },
        [this](TMPMarkerOutcome& _o) {
            draw(_o);
            showFailure(_o.failure);
        });
}

void TMain::DropListItemClick(QListWidgetItem* _item) {
    const int index = ui->DropList->row(_item);
    if (index < 0)
        return;
    perform<TMPMessagesOutcome>(
        TMPOperation::openDrop,
        [index](TMPSession& _s) { return _s.openDrop(static_cast<std::size_t>(index)); },
        [this, index](TMPMessagesOutcome& _o) {
            if (_o.shown) {
                if (TMPDropItem* view = TMPDropItem::fromRow(ui->DropList->item(index)))
                    view->setMessageStatus(false);
            }
            drawMessages(_o);
        });
}

void TMain::prepareMessagesTab() {
    const bool canPost = FCurrentDrop && *FCurrentDrop < FDropRows.size() &&
                         FDropRows[*FCurrentDrop]->permiss().canAddMessages();
    ui->btnAddMessage->setEnabled(canPost);
    composerAllows(canPost);
}

void TMain::btnAddMessageClick() {
    const std::string author = ui->edtAuthor->text().toStdString();
    const std::string text = ui->edtNewMessage->toPlainText().toStdString();
    perform<TMPPostOutcome>(
        TMPOperation::postMessage, [author, text](TMPSession& _s) { return _s.btnAddMessage(author, text); },
        [this](TMPPostOutcome& _o) {
            // A refusal's reason is shown and the text stays in the edit for another try.
            draw(_o, _o.refusal);
            if (!_o.reload)
                return;
            drawMessages(*_o.reload);
            ui->edtNewMessage->clear();
        });
}

void TMain::btnReloadMsgClick() {
    perform<TMPMessagesOutcome>(
        TMPOperation::reloadMessages, [](TMPSession& _s) { return _s.loadMessages(); },
        [this](TMPMessagesOutcome& _o) { drawMessages(_o); });
}

void TMain::drawMessages(TMPMessagesOutcome& _outcome) {
    if (_outcome.shown) {
        FShownMessages = std::move(_outcome.messages);
        fillMessageList();
        FNoMessages->setArmed(true);
    }
    if (_outcome.reload)
        drawReload(*_outcome.reload);
    draw(_outcome, _outcome.refusal);
}

void TMain::fillMessageList() {
    // Adding or clearing rows shows or hides the scroll bar, which resizes the viewport and would start
    // this again from the resize filter, deleting the rows under the running fill.
    if (FLayingOutMessages)
        return;
    QListWidget* list = ui->lbMessageList;
    {
        FLayingOutMessages = true;
        const auto done = qScopeGuard([&] { FLayingOutMessages = false; });
        list->setUpdatesEnabled(false);
        const auto updated = qScopeGuard([&] { list->setUpdatesEnabled(true); });
        list->clear();
        FBubbleWidth = list->viewport()->width();
        const std::string author = ui->edtAuthor->text().toStdString();
        for (const auto& message : FShownMessages) {
            auto* row = new QListWidgetItem(list);
            auto* view = new TMPMessageItem(row, static_cast<float>(FBubbleWidth), author);
            view->setMessage(*message);
            row->setSizeHint(QSize(0, view->height()));
        }
        // Lays the rows out, which settles the scroll bar and so the viewport's width.
        if (list->count() > 0)
            list->scrollToItem(list->item(list->count() - 1));
    }
    if (list->viewport()->width() != FBubbleWidth) {
        fitMessagesToList();
        list->scrollToItem(list->item(list->count() - 1));
    }
}

void TMain::fitMessagesToList() {
    if (FLayingOutMessages)
        return;
    FLayingOutMessages = true;
    const auto done = qScopeGuard([&] { FLayingOutMessages = false; });
    QListWidget* list = ui->lbMessageList;
    // In place, so the scroll position stays; the width settles, as narrower bubbles are only taller.
    for (int pass = 0; pass < 3 && list->viewport()->width() != FBubbleWidth; ++pass) {
        FBubbleWidth = list->viewport()->width();
        for (int i = 0; i < list->count() && static_cast<std::size_t>(i) < FShownMessages.size(); ++i) {
            QListWidgetItem* row = list->item(i);
            TMPMessageItem* view = TMPMessageItem::fromRow(row);
            if (view == nullptr)
                continue;
            view->setListWidth(static_cast<float>(FBubbleWidth));
            view->setMessage(*FShownMessages[static_cast<std::size_t>(i)]);
            row->setSizeHint(QSize(0, view->height()));
        }
    }
}

void TMain::lbMessageListPaint() {
    if (!firstMessageListPaint)
        return;
    firstMessageListPaint = false;
    QListWidget* list = ui->lbMessageList;
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + kFirstPaintScroll);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->value() + kFirstPaintScroll);
}
