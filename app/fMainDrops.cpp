// The drop list page and the messages page.
#include "fMain.h"

#include "mpDropListModel.h"
#include "mpMessageListModel.h"
#include "ui_fMain.h"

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

void TMain::DropListItemClick(const QModelIndex& _item) {
    const int index = _item.row();
    if (!_item.isValid() || index < 0)
        return;
    // The marker goes with the snapshot: opening records the moment the messages were shown.
    perform<TMPMessagesOutcome>(
        TMPOperation::openDrop,
        [index](TMPSession& _s) { return _s.openDrop(static_cast<std::size_t>(index)); },
        [this](TMPMessagesOutcome& _o) { drawMessages(_o); });
}

void TMain::prepareMessagesTab() {
    const TMosspostBean* current = FCurrentDrop ? FDrops->at(static_cast<int>(*FCurrentDrop)) : nullptr;
    const bool canPost =
        current != nullptr && TDropPermissions(current->role(), current->droptype()).canAddMessages();
    ui->tabMessages->allowPosting(canPost);
}

void TMain::btnAddMessageClick() {
    const std::string author = ui->tabConfig->author().toStdString();
    const std::string text = ui->tabMessages->messageText();
    perform<TMPPostOutcome>(
        TMPOperation::postMessage, [author, text](TMPSession& _s) { return _s.btnAddMessage(author, text); },
        [this](TMPPostOutcome& _o) {
            // A refusal's reason is shown and the text stays in the edit for another try.
            draw(_o, _o.refusal);
            if (!_o.reload)
                return;
            drawMessages(*_o.reload);
            ui->tabMessages->clearMessage();
        });
}

void TMain::btnReloadMsgClick() {
    perform<TMPMessagesOutcome>(
        TMPOperation::reloadMessages, [](TMPSession& _s) { return _s.loadMessages(); },
        [this](TMPMessagesOutcome& _o) { drawMessages(_o); });
}

void TMain::drawMessages(TMPMessagesOutcome& _outcome) {
    if (_outcome.shown) {
        FMessages->showMessages(ui->tabConfig->author().toStdString(), std::move(_outcome.messages));
        ui->tabMessages->messagesShown();
    }
    if (_outcome.reload)
        drawReload(*_outcome.reload);
    draw(_outcome, _outcome.refusal);
}
