/*
 * Drives the share page: a chooser of drops, a memo with the chosen drop's coordinates and an
 * invite panel. showDrops fills the chooser without raising dropChosen, which only the user's
 * activation emits. showShare then enables the invite panel and fills the memo. Ctrl+C is shared
 * with the window: while setWindowCopies holds it on, the event filter lets the key pass to the
 * window unless the password field or the memo has text selected.
 */
#include "mpSharePage.h"

#include "mpOutcomes.h"
#include "mpQtText.h"
#include "ui_mpSharePage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalBlocker>

TMPSharePage::TMPSharePage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPSharePage>()) {
    ui->setupUi(this);
    describeButton(ui->btnCopyDropExport, QStringLiteral("Copy"), QStringLiteral("Ctrl+C"));
    describeButton(ui->btnbachtoDrop, QStringLiteral("Back"), QStringLiteral("Esc"));
    label(ui->lblInvPerm, ui->cmbInvPermissions);
    label(ui->lblInvValid, ui->cmbInvValidDays);
    label(ui->lblInvPasswd, ui->edtInvPasswd);
    // A drop-down is heard by its label (its name is its current item): the page's sentence labels it.
    ui->lblExportDesc->setBuddy(ui->cbDropSelect);
    ui->memoExport->setAccessibleName(QStringLiteral("Drop coordinates"));
    // The memo holds coordinates: Tab leaves it, it does not indent.
    ui->memoExport->setTabChangesFocus(true);
    connect(ui->edtInvPasswd, &QLineEdit::returnPressed, this, [this] { press(ui->btnCreateInvite); });
    connect(ui->cbDropSelect, &QComboBox::activated, this, &TMPSharePage::dropChosen);
    // The filter sees ShortcutOverride before the field's own Ctrl+C handling does.
    ui->edtInvPasswd->installEventFilter(this);
    ui->memoExport->installEventFilter(this);
}

TMPSharePage::~TMPSharePage() {
    // Removed before ui's widgets are deleted with the page, so they no longer call into this
    // page's filter.
    ui->edtInvPasswd->removeEventFilter(this);
    ui->memoExport->removeEventFilter(this);
}

QWidget* TMPSharePage::focusTarget() const {
    return ui->cbDropSelect;
}

QAbstractButton* TMPSharePage::backButton() const {
    return ui->btnbachtoDrop;
}

QAbstractButton* TMPSharePage::copyButton() const {
    return ui->btnCopyDropExport;
}

QAbstractButton* TMPSharePage::inviteButton() const {
    return ui->btnCreateInvite;
}

QComboBox* TMPSharePage::dropChooser() const {
    return ui->cbDropSelect;
}

void TMPSharePage::showDrops(const std::vector<std::string>& _aliases, std::size_t _chosen) {
    {
        // Clearing and refilling change the current index; the blocker keeps those changes from
        // reaching any listener of the chooser.
        QSignalBlocker quiet(ui->cbDropSelect);
        ui->cbDropSelect->clear();
        for (const std::string& alias : _aliases)
            ui->cbDropSelect->addItem(qs(alias));
        ui->cbDropSelect->setCurrentIndex(static_cast<int>(_chosen));
    }
    ui->cmbInvPermissions->setCurrentIndex(0);
    // Validity index 1 is the default shown with each drop list. invite() reads the chosen item's
    // text as the number of days.
    ui->cmbInvValidDays->setCurrentIndex(1);
}

void TMPSharePage::showShare(const TMPShareOutcome& _outcome) {
    ui->pnlInvite->setEnabled(_outcome.inviteEnabled);
    showCoordinates(_outcome.exportText);
}

void TMPSharePage::showCoordinates(const std::string& _text) {
    ui->memoExport->setPlainText(qs(_text));
}

int TMPSharePage::chosenDrop() const {
    return ui->cbDropSelect->currentIndex();
}

TMPSharePage::TInvite TMPSharePage::invite() const {
    TInvite invite;
    invite.password = ui->edtInvPasswd->text().toStdString();
    invite.permission = ui->cmbInvPermissions->currentIndex();
    // The days come from the item's text, so an item that is not a number gives 0.
    invite.days = ui->cmbInvValidDays->currentText().toInt();
    return invite;
}

void TMPSharePage::copyCoordinates() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && !ui->memoExport->toPlainText().isEmpty())
        clipboard->setText(ui->memoExport->toPlainText());
}

void TMPSharePage::copyShortcut() {
    if (ui->memoExport->hasFocus() && ui->memoExport->textCursor().hasSelection()) {
        ui->memoExport->copy();
        return;
    }
    press(ui->btnCopyDropExport);
}

void TMPSharePage::setWindowCopies(bool _copies) {
    FWindowCopies = _copies;
}

void TMPSharePage::showEvent(QShowEvent* _event) {
    // Set on each show. useFixedFont changes the font only when it differs, so a repeat show with
    // the same desktop font changes nothing.
    useFixedFont(*ui->memoExport);
    TMPWindowPage::showEvent(_event);
}

bool TMPSharePage::eventFilter(QObject* _watched, QEvent* _event) {
    if (_event->type() == QEvent::ShortcutOverride && FWindowCopies &&
        static_cast<QKeyEvent*>(_event)->matches(QKeySequence::Copy)) {
        // The password field yields when nothing is selected, or when its echo mode hides the
        // text. The memo yields when nothing is selected.
        const bool yields =
            (_watched == ui->edtInvPasswd &&
             (!ui->edtInvPasswd->hasSelectedText() || ui->edtInvPasswd->echoMode() != QLineEdit::Normal)) ||
            (_watched == ui->memoExport && !ui->memoExport->textCursor().hasSelection());
        if (yields) {
            // Ignoring the override lets the key go on as a shortcut, so the window's Ctrl+C
            // copies all the coordinates instead.
            _event->ignore();
            return true;
        }
    }
    return TMPWindowPage::eventFilter(_watched, _event);
}
