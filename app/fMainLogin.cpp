// The registration page and the password page.
#include "fMain.h"

#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QLabel>

void TMain::btnRegisterClick() {
    TMPLoginOutcome outcome;
    {
        TMPWaitCursor wait;
        // The nick is stored before the service is asked, so the author field follows even when that fails.
        const auto syncAuthor = [this] {
            ui->edtAuthor->setText(QString::fromStdString(FSession->clientConfig()->UserNickName()));
        };
        try {
            outcome = FSession->btnRegister(ui->edtClientName->text().toStdString(),
                                            ui->edtRegNick->text().toStdString());
        } catch (...) {
            syncAuthor();
            throw;
        }
        syncAuthor();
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
