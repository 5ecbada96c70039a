// The import page and the search page.
#include "fMain.h"

#include "mpDropSearchItem.h"
#include "mpExceptions.h"
#include "mpListUpdate.h"
#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// An invite's password comes from the import page's field.
class TFieldPrompt : public IMPPrompt {
public:
    explicit TFieldPrompt(std::string _invitePassword) : FInvitePassword(std::move(_invitePassword)) {}
    std::string askPassword(TMPPasswordKind _kind) override {
        if (_kind != TMPPasswordKind::Invite)
            throw EMPException("The import page asks for no other password than the invite's");
        return FInvitePassword;
    }

private:
    std::string FInvitePassword;
};

} // namespace

void TMain::clearImportTab() {
    // Clearing is a change of the text: memoImportChange sets the controls.
    ui->memoImport->clear();
    memoImportChange();
}

void TMain::memoImportChange() {
    const TMPImportInspection seen =
        TMPSession::memoImportChange(ui->memoImport->toPlainText().toStdString());
    ui->btnImportDrop->setEnabled(seen.importEnabled);
    ui->pnlImpPasswd->setEnabled(seen.passwordEnabled);
}

void TMain::btnPasteImportClick() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData* data = clipboard->mimeData();
    const QString text = data && data->hasText() ? data->text() : QString();
    ui->memoImport->setPlainText(text);
    ui->btnImportDrop->setEnabled(!text.isEmpty());
}

void TMain::btnImportDropClick() {
    TFieldPrompt prompt(ui->edtImpPasswd->text().toStdString());
    TMPImportOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnImportDrop(ui->memoImport->toPlainText().toStdString(), prompt);
    }
    drawImport(outcome);
}

void TMain::btnSearchClick() {
    // The old rows point into the result the search is about to release.
    ui->lbDropSearchResult->clear();
    TMPSearchOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnSearch(ui->cbPublicDropTypes->currentIndex(),
                                      ui->edtSearchPublicDrops->text().toStdString());
        QListWidget* list = ui->lbDropSearchResult;
        TMPListUpdate update(*list);
        const QIcon importIcon(QStringLiteral(":/icons/Add.svg"));
        for (const auto& drop : FSession->DropSearchResult()) {
            auto* row = new QListWidgetItem(list);
            auto* view = new TMPDropSearchItem(row, *drop, importIcon, [this](QAbstractButton* _sender) {
                guarded([&] { lbSearchResultImportBtnClick(_sender); });
            });
            row->setSizeHint(QSize(0, view->height()));
        }
    }
    draw(outcome);
}

void TMain::lbSearchResultImportBtnClick(QAbstractButton* _sender) {
    TMPImportOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->lbSearchResultImportBtn(TMPDropSearchItem::buttonDrop(_sender));
    }
    drawImport(outcome);
}

void TMain::drawImport(const TMPImportOutcome& _outcome) {
    if (_outcome.drop)
        appendDropItem(*_outcome.drop, true);
    if (!_outcome.message.empty())
        showMessage(_outcome.message, _outcome.reason);
    if (_outcome.page)
        switchTab(*_outcome.page);
}
