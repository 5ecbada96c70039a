/*
 * Shows the password form, names the password edit by its label and hands out the edit's text as a
 * std::string. Enter in the edit clicks the enter button, so both reach the same handler.
 */
#include "mpPasswordPage.h"

#include "ui_mpPasswordPage.h"

TMPPasswordPage::TMPPasswordPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPPasswordPage>()) {
    ui->setupUi(this);
    label(ui->lblHeadLogin, ui->edtPassword);
    connect(ui->edtPassword, &QLineEdit::returnPressed, ui->btnEnterPassword, &QAbstractButton::click);
}

TMPPasswordPage::~TMPPasswordPage() = default;

QWidget* TMPPasswordPage::focusTarget() const {
    return ui->edtPassword;
}

QAbstractButton* TMPPasswordPage::enterButton() const {
    return ui->btnEnterPassword;
}

std::string TMPPasswordPage::password() const {
    return ui->edtPassword->text().toStdString();
}
