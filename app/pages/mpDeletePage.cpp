/*
 * Confirmation page for removing a drop: ask() shows the question's text and keeps its tag for the
 * caller to read back through tag().
 */
#include "mpDeletePage.h"

#include "mpOutcomes.h"
#include "mpQtText.h"
#include "ui_mpDeletePage.h"

TMPDeletePage::TMPDeletePage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPDeletePage>()) {
    ui->setupUi(this);
    ui->btnCancelDelDrop->setToolTip(QStringLiteral("Cancel (Esc)"));
    // The label's mnemonic moves focus to the delete button.
    ui->lblDelDrText->setBuddy(ui->btnDeleteDropExecute);
}

TMPDeletePage::~TMPDeletePage() = default;

QWidget* TMPDeletePage::focusTarget() const {
    return ui->btnCancelDelDrop;
}

QAbstractButton* TMPDeletePage::backButton() const {
    return ui->btnCancelDelDrop;
}

QAbstractButton* TMPDeletePage::deleteButton() const {
    return ui->btnDeleteDropExecute;
}

void TMPDeletePage::ask(const TMPDeleteQuestion& _question) {
    ui->lblDelDrText->setText(qs(_question.text));
    FTag = _question.tag;
}
