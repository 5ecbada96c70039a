// The delete page and the settings page.
#include "fMain.h"

#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QSignalBlocker>

namespace {

const char* const kTag = "tag";

QString qs(const std::string& _text) {
    return QString::fromStdString(_text);
}

} // namespace

void TMain::prepareDeleteTab() {
    TMPDeleteQuestion question;
    {
        TMPWaitCursor wait;
        question = FSession->prepareDeleteTab();
    }
    ui->lblDelDrText->setText(qs(question.text));
    ui->btnDeleteDropExecute->setProperty(kTag, question.tag);
}

void TMain::btnDeleteDropExecuteClick() {
    TMPDeleteOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnDeleteDropExecute(ui->btnDeleteDropExecute->property(kTag).toInt());
    }
    drawReload(outcome.reload);
    draw(outcome);
}

void TMain::prepareConfigTab() {
    const TMPConfigTab tab = FSession->prepareConfigTab();
    ui->edtAuthor->setText(qs(tab.nick));
    ui->edtMosspostHost->setText(qs(tab.mosspostHost));
    ui->edtRXAPIHost->setText(qs(tab.rxApiHost));
    {
        QSignalBlocker quiet(ui->cbStyle);
        ui->cbStyle->setCurrentIndex(tab.uiStyle);
    }
    ui->cbConfigCryptLocalFiles->setChecked(tab.cryptLocalFiles);
    ui->cbRxLocal->setChecked(tab.rxLocal);
    ui->cbRxApi->setChecked(!tab.rxLocal);
    ui->edtPassProt1->clear();
    ui->edtPassProt2->clear();
    // Emptying the fields here is no edit by the user.
    ui->edtPassProt1->setProperty(kTag, 0);
    ui->cbPasswordProtect->setChecked(tab.passwordProtect);
    ui->pnlPasswordProtect->setEnabled(tab.passwordProtect);
    ui->cbConfigCryptLocalFiles->setEnabled(!tab.passwordProtect);
}

void TMain::edtAuthorChange() {
    ui->lblNickAutor->setText(MPText::kWritingAs + ui->edtAuthor->text());
}

void TMain::cbStyleChange() {
    const int index = ui->cbStyle->currentIndex();
    FSession->cbStyleChange(index);
    applyStyle(index);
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
    TMPOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnSaveConfig(form);
    }
    draw(outcome);
}
