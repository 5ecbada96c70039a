// The registration page and the password page.
#include "fMain.h"

#include "mpQtText.h"
#include "ui_fMain.h"

#include <QLabel>

namespace {
// Registration's outcome with the nick the settings hold afterwards, also when registering failed.
struct TRegistration {
    TMPLoginOutcome outcome;
    std::exception_ptr failure;
    std::string nick;
};
} // namespace

void TMain::btnRegisterClick() {
    const std::string name = ui->tabRegister->clientName();
    const std::string nick = ui->tabRegister->nick();
    // First the fields are checked and the nick taken, so the author field shows it before the service
    // is asked; then the registration itself.
    perform<TMPOutcome>(
        TMPOperation::registerClient,
        [name, nick](TMPSession& _s) { return _s.takeRegistrationNick(name, nick); },
        [this, name, nick](TMPOutcome& _taken) {
            if (!_taken.message.empty()) {
                draw(_taken);
                return;
            }
            ui->tabConfig->setAuthor(qs(nick));
            perform<TRegistration>(
                TMPOperation::registerClient,
                [name, nick](TMPSession& _s) {
                    TRegistration r;
                    try {
                        r.outcome = _s.btnRegister(name, nick);
                    } catch (...) {
                        r.failure = std::current_exception();
                    }
                    r.nick = _s.clientConfig()->UserNickName();
                    return r;
                },
                [this](TRegistration& _r) {
                    ui->tabConfig->setAuthor(qs(_r.nick));
                    if (_r.failure) {
                        showError(_r.failure);
                        return;
                    }
                    drawLogin(_r.outcome);
                });
        });
}

void TMain::btnEnterPasswordClick() {
    const std::string password = ui->TabCredentials->password();
    perform<TMPLoginOutcome>(
        TMPOperation::unlockFiles, [password](TMPSession& _s) { return _s.btnEnterPassword(password); },
        [this](TMPLoginOutcome& _o) { drawLogin(_o); });
}

void TMain::drawLogin(const TMPLoginOutcome& _outcome) {
    if (_outcome.reload)
        drawReload(*_outcome.reload);
    if (_outcome.statusText)
        lblStatClientUD->setText(qs(*_outcome.statusText));
    if (_outcome.page == TMPPage::tabDrops)
        startLiveRefresh();
    draw(_outcome);
}
