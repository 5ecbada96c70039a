// The registration page and the password page.
#include "fMain.h"

#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QLabel>

void TMain::btnRegisterClick() {
    const std::string name = ui->edtClientName->text().toStdString();
    const std::string nick = ui->edtRegNick->text().toStdString();
    const TMPOutcome taken = FSession->takeRegistrationNick(name, nick);
    if (!taken.message.empty()) {
        draw(taken);
        return;
    }
    // The nick is shown before the service is asked, and stays when that fails.
    ui->edtAuthor->setText(QString::fromStdString(FSession->clientConfig()->UserNickName()));
    TMPLoginOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnRegister(name, nick);
    }
    drawLogin(outcome);
}

void TMain::btnEnterPasswordClick() {
    TMPLoginOutcome outcome;
    {
        TMPWaitCursor wait;
        outcome = FSession->btnEnterPassword(ui->edtPassword->text().toStdString());
    }
    drawLogin(outcome);
}

void TMain::drawLogin(const TMPLoginOutcome& _outcome) {
    if (_outcome.reload)
        drawReload(*_outcome.reload);
    if (_outcome.statusText)
        lblStatClientUD->setText(QString::fromStdString(*_outcome.statusText));
    draw(_outcome);
}
