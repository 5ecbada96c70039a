// The new drop page and the share page.
#include "fMain.h"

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
std::optional<std::size_t> selectedRow(const QAbstractItemView& _list) {
    const QModelIndexList selected = _list.selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(selected.first().row());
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
    const std::string alias = ui->edtDropName->text().toStdString();
    const std::int32_t ttl = ui->edtTtl->value();
    const std::int32_t maxMsg = ui->edtMaxMsg->value();
    // The new row comes with the drop list's snapshot.
    perform<TMPNewDropOutcome>(
        TMPOperation::createDrop,
        [alias, ttl, maxMsg, type](TMPSession& _s) { return _s.btnNewDrop(alias, ttl, maxMsg, type); },
        [this](TMPNewDropOutcome& _o) { draw(_o); });
}

void TMain::prepareShareTab() {
    perform<TMPShareOutcome>(
        TMPOperation::prepareShare,
        [selected = selectedRow(*ui->DropList)](TMPSession& _s) { return _s.prepareShareTab(selected); },
        [this](TMPShareOutcome& _o) {
            {
                QSignalBlocker quiet(ui->cbDropSelect);
                ui->cbDropSelect->clear();
                for (const std::string& alias : _o.aliases)
                    ui->cbDropSelect->addItem(qs(alias));
                ui->cbDropSelect->setCurrentIndex(static_cast<int>(_o.chosen));
            }
            ui->cmbInvPermissions->setCurrentIndex(0);
            ui->cmbInvValidDays->setCurrentIndex(1);
            drawShare(_o);
            showPage(TMPPage::tabExport);
        });
}

void TMain::cbDropSelectChange() {
    const int index = ui->cbDropSelect->currentIndex();
    if (index < 0)
        return;
    perform<TMPShareOutcome>(
        TMPOperation::chooseShareDrop,
        [index](TMPSession& _s) { return _s.cbDropSelectChange(static_cast<std::size_t>(index)); },
        [this](TMPShareOutcome& _o) { drawShare(_o); });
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
    const std::string password = ui->edtInvPasswd->text().toStdString();
    const std::int32_t permission = ui->cmbInvPermissions->currentIndex();
    const std::int32_t days = ui->cmbInvValidDays->currentText().toInt();
    perform<TMPShareOutcome>(
        TMPOperation::createInvite,
        [index, password, permission, days](TMPSession& _s) {
            return _s.btnCreateInvite(static_cast<std::size_t>(index), password, permission, days);
        },
        [this](TMPShareOutcome& _o) {
            ui->memoExport->setPlainText(qs(_o.exportText));
            draw(_o);
        });
}

void TMain::drawShare(const TMPShareOutcome& _outcome) {
    ui->pnlInvite->setEnabled(_outcome.inviteEnabled);
    ui->memoExport->setPlainText(qs(_outcome.exportText));
    draw(_outcome);
}
