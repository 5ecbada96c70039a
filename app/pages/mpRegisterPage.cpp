#include "mpRegisterPage.h"

#include "ui_mpRegisterPage.h"

#include <QSysInfo>

TMPRegisterPage::TMPRegisterPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPRegisterPage>()) {
    ui->setupUi(this);
    label(ui->lblClientName, ui->edtClientName);
    label(ui->lblRegNick, ui->edtRegNick);
    // Enter in the name goes on to the nick; Enter in the nick registers.
    connect(ui->edtClientName, &QLineEdit::returnPressed, ui->edtRegNick, qOverload<>(&QWidget::setFocus));
    connect(ui->edtRegNick, &QLineEdit::returnPressed, ui->btnRegister, &QAbstractButton::click);
    // Most users name the client after the computer; they can type another name.
    if (ui->edtClientName->text().isEmpty())
        ui->edtClientName->setText(QSysInfo::machineHostName());
}

TMPRegisterPage::~TMPRegisterPage() = default;

QWidget* TMPRegisterPage::focusTarget() const {
    return ui->edtClientName->text().isEmpty() ? ui->edtClientName : ui->edtRegNick;
}

QAbstractButton* TMPRegisterPage::registerButton() const {
    return ui->btnRegister;
}

std::string TMPRegisterPage::clientName() const {
    return ui->edtClientName->text().toStdString();
}

std::string TMPRegisterPage::nick() const {
    return ui->edtRegNick->text().toStdString();
}
