// Refreshing by itself: the drop markers and the open drop's messages come in without a click, the title
// counts the drops with new messages, and the desktop is told while the window is in the background.
#include "fMain.h"

#include "mpDropListModel.h"
#include "mpListView.h"
#include "mpMessageListModel.h"
#include "mpNotifier.h"
#include "mpQtText.h"
#include "ui_fMain.h"

#include <QLabel>
#include <map>

namespace {

const QString kTitle = QStringLiteral("Mosspost Messenger");

} // namespace

void TMain::updateTitle() {
    int marked = 0;
    for (int row = 0; row < FDrops->rowCount(); ++row)
        marked += FDrops->at(row)->hasNewMsg() ? 1 : 0;
    setWindowTitle(marked == 0 ? kTitle : QStringLiteral("(%1) %2").arg(marked).arg(kTitle));
}

void TMain::startLiveRefresh() {
    FRefresh->setActive(true);
}

void TMain::applyLiveSettings() {
    FRefresh->setIntervals(FLive.dropsMs, FLive.openDropMs);
}

void TMain::refreshDue(TMPOperation _op) {
    const bool openDrop = _op == TMPOperation::readInBackground;
    const bool started = FWorker->run<TMPBackgroundOutcome>(
        _op,
        [openDrop](TMPSession& _s) {
            return openDrop ? _s.readOpenDropInBackground() : _s.refreshInBackground();
        },
        [this, _op](TMPResult<TMPBackgroundOutcome>& _r) { drawBackground(_op, _r); });
    // Never beside a user's operation: it goes when the worker is idle again.
    if (!started)
        FRefresh->postponed(_op);
}

void TMain::drawBackground(TMPOperation _op, TMPResult<TMPBackgroundOutcome>& _r) {
    if (closingWhenIdle())
        return;
    guarded([&] { showDrops(_r.drops); });
    updateTitle();
    // The outcome carries its failure; an error here is the worker's own (no session at all).
    const bool cancelled = _r.cancelled || (_r.value && TMPSessionWorker::isCancel(_r.value->failure.error));
    const bool failed = !cancelled && (!_r.value || _r.value->failure);
    if (_r.value && !cancelled) {
        lblStatClientUD->setText(qs(_r.value->statusText));
        if (!failed) {
            guarded([&] { appendNewMessages(*_r.value); });
            notifyGrown(_r.value->grownDropIDs);
        }
    }
    FRefresh->ended(_op, cancelled ? TMPRefreshScheduler::TEnd::cancelled
                         : failed  ? TMPRefreshScheduler::TEnd::failed
                                   : TMPRefreshScheduler::TEnd::succeeded);
    emit refreshedByItself(_op == TMPOperation::readInBackground, cancelled);
}

// The rows shown stay (also those the service's newest 25 no longer hold), answering what the service now
// says of them; messages not shown yet follow at the bottom. So the rows above the user's place do not move.
void TMain::appendNewMessages(TMPBackgroundOutcome& _outcome) {
    const TMosspostBean* open = FCurrentDrop ? FDrops->at(static_cast<int>(*FCurrentDrop)) : nullptr;
    if (ui->mainTabControl->currentIndex() != static_cast<int>(TMPPage::tabMessages) || open == nullptr ||
        !_outcome.openDropID || open->dropID() != *_outcome.openDropID)
        return;
    std::map<std::int32_t, std::unique_ptr<TMessageBean>> fresh;
    for (auto& m : _outcome.messages)
        fresh[m->msgID()] = std::move(m);
    TMessageList rows;
    for (int row = 0; row < FMessages->rowCount(); ++row) {
        const TMessageBean& shown = *FMessages->at(row);
        auto now = fresh.find(shown.msgID());
        if (now == fresh.end()) {
            rows.push_back(std::make_unique<TMessageBean>(shown));
            continue;
        }
        rows.push_back(std::move(now->second));
        fresh.erase(now);
    }
    // In the order the service sent them, which is the order of their numbers.
    for (auto& [id, message] : fresh)
        rows.push_back(std::move(message));
    const bool atBottom = ui->tabMessages->atBottom();
    FMessages->showMessages(FMessages->user(), std::move(rows));
    if (atBottom)
        ui->tabMessages->scrollToBottom();
}

void TMain::notifyGrown(const std::vector<std::string>& _dropIDs) {
    if (!FLive.notify || isActiveWindow())
        return;
    for (const std::string& id : _dropIDs) {
        const int row = rowOfDrop(id);
        // The alias only: a secure drop's text never leaves the window.
        if (row >= 0)
            FNotifier->notify(qs(id), qs(FDrops->at(row)->alias()));
    }
}

int TMain::rowOfDrop(const std::string& _dropID) const {
    for (int row = 0; row < FDrops->rowCount(); ++row)
        if (FDrops->at(row)->dropID() == _dropID)
            return row;
    return -1;
}

void TMain::openDropById(const QString& _dropID) {
    const int row = rowOfDrop(_dropID.toStdString());
    if (row < 0)
        return;
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    const QModelIndex index = FDrops->index(row);
    ui->tabDrops->list()->setCurrentIndex(index);
    guarded([&] { DropListItemClick(index); });
}

// Kept at once, like any window preference; the client's settings file is not touched.
void TMain::liveSettingChanged() {
    ui->tabConfig->readLive(FLive);
    FLive.save();
    applyLiveSettings();
}
