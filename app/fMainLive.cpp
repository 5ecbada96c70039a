// Refreshing by itself: the drop markers and the open drop's messages come in without a click, the title
// counts the drops with new messages, and the desktop is told while the window is in the background.
#include "fMain.h"

#include "mpMessageItem.h"
#include "mpNotifier.h"
#include "ui_fMain.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <set>

namespace {

const QString kTitle = QStringLiteral("Mosspost Messenger");
// What the settings page offers, in its choosers' order.
constexpr std::array<int, 5> kIntervalChoices{0, 10000, 30000, 60000, 300000};

// Shows _ms in a chooser; a stored value that is none of the offered ones is shown as an item of its own,
// so that looking at the page does not change it.
void showInterval(QComboBox& _box, int _ms) {
    const QSignalBlocker quiet(&_box);
    while (_box.count() > static_cast<int>(kIntervalChoices.size()))
        _box.removeItem(_box.count() - 1);
    const auto it = std::find(kIntervalChoices.begin(), kIntervalChoices.end(), _ms);
    if (it != kIntervalChoices.end()) {
        _box.setCurrentIndex(static_cast<int>(it - kIntervalChoices.begin()));
        return;
    }
    _box.addItem(QStringLiteral("Every %1 ms").arg(_ms));
    _box.setCurrentIndex(_box.count() - 1);
}

int chosenInterval(const QComboBox& _box, int _shown) {
    const int i = _box.currentIndex();
    return i >= 0 && i < static_cast<int>(kIntervalChoices.size())
               ? kIntervalChoices[static_cast<std::size_t>(i)]
               : _shown;
}

} // namespace

void TMain::updateTitle() {
    const auto marked =
        std::count_if(FDropRows.begin(), FDropRows.end(), [](const auto& _d) { return _d->hasNewMsg(); });
    setWindowTitle(marked == 0 ? kTitle : QStringLiteral("(%1) %2").arg(marked).arg(kTitle));
}

void TMain::startLiveRefresh() {
    FRefresh->setActive(true);
}

void TMain::applyLiveSettings() {
    FRefresh->setIntervals(FLive.dropsMs, FLive.openDropMs);
}

void TMain::refreshDue(TMPOperation _op) {
    const bool started =
        _op == TMPOperation::readInBackground
            ? FWorker->run<TMPBackgroundOutcome>(
                  _op, [](TMPSession& _s) { return _s.readOpenDropInBackground(); },
                  [this, _op](TMPResult<TMPBackgroundOutcome>& _r) { drawBackground(_op, _r); })
            : FWorker->run<TMPBackgroundOutcome>(
                  _op, [](TMPSession& _s) { return _s.refreshInBackground(); },
                  [this, _op](TMPResult<TMPBackgroundOutcome>& _r) { drawBackground(_op, _r); });
    // Never beside a user's operation: it goes when the worker is idle again.
    if (!started)
        FRefresh->postponed(_op);
}

void TMain::drawBackground(TMPOperation _op, TMPResult<TMPBackgroundOutcome>& _r) {
    if (FCloseWhenIdle) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    guarded([&] { showDrops(_r.drops); });
    updateTitle();
    // The outcome carries its failure; an error here is the worker's own (no session at all).
    const bool cancelled = _r.cancelled || (_r.value && TMPSessionWorker::isCancel(_r.value->failure.error));
    const bool failed = !cancelled && (!_r.value || _r.value->failure);
    if (_r.value && !cancelled) {
        lblStatClientUD->setText(QString::fromStdString(_r.value->statusText));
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

void TMain::appendNewMessages(TMPBackgroundOutcome& _outcome) {
    const bool shown = ui->mainTabControl->currentIndex() == static_cast<int>(TMPPage::tabMessages) &&
                       FCurrentDrop && *FCurrentDrop < FDropRows.size() && _outcome.openDropID &&
                       FDropRows[*FCurrentDrop]->dropID() == *_outcome.openDropID;
    if (!shown || FLayingOutMessages)
        return;
    std::set<std::int32_t> known;
    for (const auto& m : FShownMessages)
        known.insert(m->msgID());
    QListWidget* list = ui->lbMessageList;
    QScrollBar* bar = list->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const std::size_t before = FShownMessages.size();
    {
        // A scroll bar that comes with the new rows resizes the viewport: the bubbles are fitted after.
        FLayingOutMessages = true;
        const auto done = qScopeGuard([&] { FLayingOutMessages = false; });
        if (FBubbleWidth <= 0)
            FBubbleWidth = list->viewport()->width();
        const std::string author = ui->edtAuthor->text().toStdString();
        for (auto& message : _outcome.messages) {
            if (known.count(message->msgID()) > 0)
                continue;
            auto* row = new QListWidgetItem(list);
            auto* view = new TMPMessageItem(row, static_cast<float>(FBubbleWidth), author);
            view->setMessage(*message);
            row->setSizeHint(QSize(0, view->height()));
            FShownMessages.push_back(std::move(message));
        }
    }
    if (FShownMessages.size() == before)
        return;
    if (list->viewport()->width() != FBubbleWidth)
        fitMessagesToList();
    if (atBottom)
        list->scrollToBottom();
}

void TMain::notifyGrown(const std::vector<std::string>& _dropIDs) {
    if (!FLive.notify || isActiveWindow())
        return;
    for (const std::string& id : _dropIDs) {
        const auto drop = std::find_if(FDropRows.begin(), FDropRows.end(),
                                       [&](const auto& _d) { return _d->dropID() == id; });
        // The alias only: a secure drop's text never leaves the window.
        if (drop != FDropRows.end())
            FNotifier->notify(QString::fromStdString(id), QString::fromStdString((*drop)->alias()));
    }
}

void TMain::openDropById(const QString& _dropID) {
    const auto drop = std::find_if(FDropRows.begin(), FDropRows.end(),
                                   [&](const auto& _d) { return _d->dropID() == _dropID.toStdString(); });
    if (drop == FDropRows.end())
        return;
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    const int row = static_cast<int>(drop - FDropRows.begin());
    ui->DropList->setCurrentRow(row);
    guarded([&] { DropListItemClick(ui->DropList->item(row)); });
}

void TMain::showLiveSettings() {
    showInterval(*ui->cbRefreshDrops, FLive.dropsMs);
    showInterval(*ui->cbRefreshOpenDrop, FLive.openDropMs);
    const QSignalBlocker quiet(ui->cbNotify);
    ui->cbNotify->setChecked(FLive.notify);
}

// Kept at once, like any window preference; the client's settings file is not touched.
void TMain::liveSettingChanged() {
    FLive.dropsMs = chosenInterval(*ui->cbRefreshDrops, FLive.dropsMs);
    FLive.openDropMs = chosenInterval(*ui->cbRefreshOpenDrop, FLive.openDropMs);
    FLive.notify = ui->cbNotify->isChecked();
    FLive.save();
    applyLiveSettings();
}
