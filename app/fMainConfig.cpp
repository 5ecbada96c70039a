// The delete page and the settings page.
#include "fMain.h"

#include "mpQtText.h"
#include "ui_fMain.h"

#include <QSignalBlocker>

namespace {

const char* const kTag = "tag";

} // namespace

void TMain::prepareDeleteTab() {
    perform<TMPDeleteQuestion>(
        TMPOperation::askRemoval, [](TMPSession& _s) { return _s.prepareDeleteTab(); },
        [this](TMPDeleteQuestion& _q) {
            ui->lblDelDrText->setText(qs(_q.text));
            ui->btnDeleteDropExecute->setProperty(kTag, _q.tag);
            showPage(TMPPage::tabDelDrop);
        });
}

void TMain::btnDeleteDropExecuteClick() {
    const int tag = ui->btnDeleteDropExecute->property(kTag).toInt();
    perform<TMPDeleteOutcome>(
        TMPOperation::removeDrop, [tag](TMPSession& _s) { return _s.btnDeleteDropExecute(tag); },
        [this](TMPDeleteOutcome& _o) {
            drawReload(_o.reload);
            draw(_o);
        });
}

void TMain::prepareConfigTab() {
    perform<TMPConfigTab>(
        TMPOperation::openSettings, [](TMPSession& _s) { return _s.prepareConfigTab(); },
        [this](TMPConfigTab& _tab) {
            ui->edtAuthor->setText(qs(_tab.nick));
            ui->edtMosspostHost->setText(qs(_tab.mosspostHost));
            ui->edtRXAPIHost->setText(qs(_tab.rxApiHost));
            {
                QSignalBlocker quiet(ui->cbStyle);
                ui->cbStyle->setCurrentIndex(_tab.uiStyle);
            }
            ui->cbConfigCryptLocalFiles->setChecked(_tab.cryptLocalFiles);
            ui->cbRxLocal->setChecked(_tab.rxLocal);
            ui->cbRxApi->setChecked(!_tab.rxLocal);
            ui->edtPassProt1->clear();
            ui->edtPassProt2->clear();
            // Emptying the fields here is no edit by the user.
            ui->edtPassProt1->setProperty(kTag, 0);
            ui->cbPasswordProtect->setChecked(_tab.passwordProtect);
            ui->pnlPasswordProtect->setEnabled(_tab.passwordProtect);
            ui->cbConfigCryptLocalFiles->setEnabled(!_tab.passwordProtect);
            showLiveSettings();
            showPage(TMPPage::tabConfig);
        });
}

void TMain::edtAuthorChange() {
    ui->lblNickAutor->setText(MPText::kWritingAs + ui->edtAuthor->text());
}

void TMain::cbStyleChange() {
    const int index = ui->cbStyle->currentIndex();
    applyStyle(index);
    perform<bool>(
        TMPOperation::chooseStyle,
        [index](TMPSession& _s) {
            _s.cbStyleChange(index);
            return true;
        },
        [](bool&) {});
}

void TMain::cbPasswordProtectChange() {
    const bool ticked = ui->cbPasswordProtect->isChecked();
    ui->pnlPasswordProtect->setEnabled(ticked);
    // Protection keeps the files encrypted: the box is held ticked until protection is unticked.
    if (ticked)
        ui->cbConfigCryptLocalFiles->setChecked(true);
    ui->cbConfigCryptLocalFiles->setEnabled(!ticked);
}

void TMain::edtPassProt1Change() {
    ui->edtPassProt1->setProperty(kTag, 1);
}

void TMain::btnSaveConfigClick() {
    TMPConfigForm form;
    form.nick = ui->edtAuthor->text().toStdString();
    form.mosspostHost = ui->edtMosspostHost->text().toStdString();
    form.rxApiHost = ui->edtRXAPIHost->text().toStdString();
    form.cryptLocalFiles = ui->cbConfigCryptLocalFiles->isChecked();
    form.passwordProtect = ui->cbPasswordProtect->isChecked();
    form.password1 = ui->edtPassProt1->text().toStdString();
    form.password2 = ui->edtPassProt2->text().toStdString();
    form.passwordEdited = ui->edtPassProt1->property(kTag).toInt() > 0;
    perform<TMPOutcome>(
        TMPOperation::saveSettings, [form](TMPSession& _s) { return _s.btnSaveConfig(form); },
        [this](TMPOutcome& _o) { draw(_o); });
}
