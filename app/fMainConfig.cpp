// The delete page and the settings page.
#include "fMain.h"

#include "ui_fMain.h"

// switchTab returns early for this page, so the page appears only here, once the session's
// question arrives; a failure leaves the current page shown.
void TMain::prepareDeleteTab() {
    perform<TMPDeleteQuestion>(
        TMPOperation::askRemoval, [](TMPSession& _s) { return _s.prepareDeleteTab(); },
        [this](TMPDeleteQuestion& _q) {
            ui->tabDelDrop->ask(_q);
            showPage(TMPPage::tabDelDrop);
        });
}

void TMain::btnDeleteDropExecuteClick() {
    // The tag is read here, on the window's thread, and copied into the work that runs on the
    // session's thread.
    const int tag = ui->tabDelDrop->tag();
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
            ui->tabConfig->showConfig(_tab);
            // The live settings belong to the window, not the session, so they are shown again
            // from FLive.
            ui->tabConfig->showLive(FLive);
            showPage(TMPPage::tabConfig);
        });
}

void TMain::edtAuthorChange() {
    ui->tabMessages->showAuthor(ui->tabConfig->author());
}

void TMain::cbStyleChange() {
    const int index = ui->tabConfig->styleIndex();
    // The style is applied at once; the session only stores the choice, so the empty draw has
    // nothing to show.
    applyStyle(index);
    perform<bool>(
        TMPOperation::chooseStyle,
        [index](TMPSession& _s) {
            _s.cbStyleChange(index);
            return true;
        },
        [](bool&) {});
}

void TMain::btnSaveConfigClick() {
    // The form is copied when clicked; the session's thread reads that copy, never the page.
    perform<TMPOutcome>(
        TMPOperation::saveSettings,
        [form = ui->tabConfig->form()](TMPSession& _s) { return _s.btnSaveConfig(form); },
        [this](TMPOutcome& _o) { draw(_o); });
}
