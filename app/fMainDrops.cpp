// The drop list page and the messages page.
#include "fMain.h"

#include "mpDropItem.h"
#include "mpMessageItem.h"
#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QScopeGuard>
#include <QScrollBar>

namespace {
constexpr int kFirstPaintScroll = 1000;
}

void TMain::btnReloadDropsClick() {
    TMPMarkerOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnReloadDrops();
    }
    if (!outcome.removedAliases.empty())
        redrawDropList(); // rows of removed drops point at released records
    for (std::size_t i = 0; i < outcome.refreshed && i < static_cast<std::size_t>(ui->DropList->count());
         ++i) {
        if (TMPDropItem* view = TMPDropItem::fromRow(ui->DropList->item(static_cast<int>(i))))
            view->setMessageStatus(view->Drop()->hasNewMsg());
    }
    draw(outcome);
    showFailure(outcome.failure);
}

void TMain::DropListItemClick(QListWidgetItem* _item) {
    const int index = ui->DropList->row(_item);
    if (index < 0)
        return;
    TMPMessagesOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->openDrop(static_cast<std::size_t>(index));
    }
    if (outcome.shown) {
        if (TMPDropItem* view = TMPDropItem::fromRow(ui->DropList->item(index)))
            view->setMessageStatus(false);
    }
    drawMessages(outcome);
}

void TMain::prepareMessagesTab() {
    ui->btnAddMessage->setEnabled(FSession->canAddMessages());
}

void TMain::btnAddMessageClick() {
    TMPPostOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnAddMessage(ui->edtAuthor->text().toStdString(),
                                          ui->edtNewMessage->text().toStdString());
    }
    // A refusal's reason is shown and the text stays in the edit for another try.
    draw(outcome);
    if (!outcome.reload)
        return;
    drawMessages(*outcome.reload);
    ui->edtNewMessage->clear();
}

void TMain::btnReloadMsgClick() {
    TMPMessagesOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->loadMessages();
    }
    drawMessages(outcome);
}

void TMain::drawMessages(TMPMessagesOutcome& _outcome) {
    if (_outcome.shown) {
        FShownMessages = std::move(_outcome.messages);
        fillMessageList();
    }
    if (_outcome.reload)
        drawReload(*_outcome.reload);
    draw(_outcome);
}

void TMain::fillMessageList() {
    QListWidget* list = ui->lbMessageList;
    {
        list->setUpdatesEnabled(false);
        const auto updated = qScopeGuard([&] { list->setUpdatesEnabled(true); });
        list->clear();
        const std::string author = ui->edtAuthor->text().toStdString();
        for (const auto& message : FShownMessages) {
            auto* row = new QListWidgetItem(list);
            auto* view = new TMPMessageItem(row, static_cast<float>(list->viewport()->width()), author);
            view->setMessage(*message);
            row->setSizeHint(QSize(0, view->height()));
        }
    }
    if (list->count() > 0)
        list->scrollToItem(list->item(list->count() - 1));
}

void TMain::lbMessageListPaint() {
    if (!firstMessageListPaint)
        return;
    firstMessageListPaint = false;
    QListWidget* list = ui->lbMessageList;
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + kFirstPaintScroll);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->value() + kFirstPaintScroll);
}
