// The new drop page and the share page.
#include "fMain.h"

#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <array>
#include <utility>

namespace {

QString qs(const std::string& _text) {
    return QString::fromStdString(_text);
}

// Index of the selected row, or none.
std::optional<std::size_t> selectedRow(const QListWidget& _list) {
    const QList<QListWidgetItem*> selected = _list.selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(_list.row(selected.first()));
}

} // namespace

void TMain::btnNewDropClick() {
    const std::array<std::pair<QRadioButton*, std::int32_t>, 5> types = {{{ui->rbBulletin, 0},
                                                                          {ui->rbDisplay, 1},
                                                                          {ui->rbPublic, 2},
                                                                          {ui->rbTypePrivate, 3},
                                                                          {ui->rbTypePrivateSecure, 4}}};
    std::int32_t type = 2;
    for (const auto& [button, code] : types) {
        if (button->isChecked())
            type = code;
    }
    TMPNewDropOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnNewDrop(ui->edtDropName->text().toStdString(), ui->edtTtl->value(),
                                       ui->edtMaxMsg->value(), type);
    }
    if (outcome.drop)
        appendDropItem(*outcome.drop, true);
    draw(outcome);
}

void TMain::prepareShareTab() {
    const TMPShareOutcome outcome = FSession->prepareShareTab(selectedRow(*ui->DropList));
    {
        QSignalBlocker quiet(ui->cbDropSelect);
        ui->cbDropSelect->clear();
        for (const std::string& alias : outcome.aliases)
            ui->cbDropSelect->addItem(qs(alias));
        ui->cbDropSelect->setCurrentIndex(static_cast<int>(outcome.chosen));
    }
    ui->cmbInvPermissions->setCurrentIndex(0);
    ui->cmbInvValidDays->setCurrentIndex(1);
    drawShare(outcome);
}

void TMain::cbDropSelectChange() {
    const int index = ui->cbDropSelect->currentIndex();
    if (index < 0)
        return;
    drawShare(FSession->cbDropSelectChange(static_cast<std::size_t>(index)));
}

void TMain::btnCopyDropExportClick() {
    // Nothing to share leaves what the user has on the clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && !ui->memoExport->toPlainText().isEmpty())
        clipboard->setText(ui->memoExport->toPlainText());
}

void TMain::btnCreateInviteClick() {
    const int index = ui->cbDropSelect->currentIndex();
    if (index < 0)
        return;
    ui->memoExport->clear();
    TMPShareOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnCreateInvite(
            static_cast<std::size_t>(index), ui->edtInvPasswd->text().toStdString(),
            ui->cmbInvPermissions->currentIndex(), ui->cmbInvValidDays->currentText().toInt());
    }
    ui->memoExport->setPlainText(qs(outcome.exportText));
    draw(outcome);
}

void TMain::drawShare(const TMPShareOutcome& _outcome) {
    ui->pnlInvite->setEnabled(_outcome.inviteEnabled);
    ui->memoExport->setPlainText(qs(_outcome.exportText));
    draw(_outcome);
}
