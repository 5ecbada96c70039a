/*
 * Import page: a plain-text memo for coordinates or an invite, a password field, and Paste,
 * Search, Back and Import buttons. inspect() asks TMPSession::memoImportChange about the memo's
 * text and sets the Import button and the password panel from its answer. Each edit of the memo is
 * passed on as the coordinatesEdited signal.
 */
#include "mpImportPage.h"

#include "mpSession.h"
#include "ui_mpImportPage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TMPImportPage::TMPImportPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPImportPage>()) {
    ui->setupUi(this);
    describeButton(ui->btnPasteImport, QStringLiteral("Paste"));
    describeButton(ui->btnGotoSearch, QStringLiteral("Search public drops"), QStringLiteral("Ctrl+F"));
    describeButton(ui->btnBack2Drop, QStringLiteral("Back"), QStringLiteral("Esc"));
    label(ui->lblImpPasswd, ui->edtImpPasswd);
    ui->memoImport->setAccessibleName(QStringLiteral("Drop coordinates to import"));
    ui->memoImport->setAccessibleDescription(ui->lvlImportDesc->text());
    // The memo holds coordinates: Tab leaves it, it does not indent.
    ui->memoImport->setTabChangesFocus(true);
    // Return in the password field is routed through press() to the Import button.
    connect(ui->edtImpPasswd, &QLineEdit::returnPressed, this, [this] { press(ui->btnImportDrop); });
    connect(ui->memoImport, &QPlainTextEdit::textChanged, this, &TMPImportPage::coordinatesEdited);
}

TMPImportPage::~TMPImportPage() = default;

QWidget* TMPImportPage::focusTarget() const {
    return ui->memoImport;
}

QAbstractButton* TMPImportPage::backButton() const {
    return ui->btnBack2Drop;
}

QAbstractButton* TMPImportPage::pasteButton() const {
    return ui->btnPasteImport;
}

QAbstractButton* TMPImportPage::searchButton() const {
    return ui->btnGotoSearch;
}

QAbstractButton* TMPImportPage::importButton() const {
    return ui->btnImportDrop;
}

void TMPImportPage::clear() {
    ui->memoImport->clear();
    inspect();
}

void TMPImportPage::inspect() {
    const TMPImportInspection seen = TMPSession::memoImportChange(coordinates());
    ui->btnImportDrop->setEnabled(seen.importEnabled);
    ui->pnlImpPasswd->setEnabled(seen.passwordEnabled);
}

void TMPImportPage::paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the memo stays as it is.
    if (!clipboard)
        return;
    const QMimeData* data = clipboard->mimeData();
    const QString text = data && data->hasText() ? data->text() : QString();
    ui->memoImport->setPlainText(text);
    // Import is enabled from whether the pasted text is empty alone; the password panel is not
    // touched here.
    ui->btnImportDrop->setEnabled(!text.isEmpty());
}

std::string TMPImportPage::coordinates() const {
    return ui->memoImport->toPlainText().toStdString();
}

std::string TMPImportPage::invitePassword() const {
    return ui->edtImpPasswd->text().toStdString();
}

void TMPImportPage::showEvent(QShowEvent* _event) {
    // The fixed font is set on every show, before the base class handles the event.
    useFixedFont(*ui->memoImport);
    TMPWindowPage::showEvent(_event);
}
