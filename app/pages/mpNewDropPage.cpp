/*
 * Builds the new drop form from its designer layout, names each edit by its label, and reads the
 * fields back as one TForm for the session's create call. Enter in the alias field goes through
 * press, so it creates only while the create button is enabled.
 */
#include "mpNewDropPage.h"

#include "ui_mpNewDropPage.h"

#include <array>
#include <utility>

TMPNewDropPage::TMPNewDropPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPNewDropPage>()) {
    ui->setupUi(this);
    ui->btnCancelNewDrop->setToolTip(QStringLiteral("Cancel (Esc)"));
    label(ui->lblAlias, ui->edtDropName);
    label(ui->lbMaxMsg, ui->edtMaxMsg);
    label(ui->lblTtl, ui->edtTtl);
    // Enter in the last field of the form presses the form's button.
    connect(ui->edtDropName, &QLineEdit::returnPressed, this, [this] { press(ui->btnNewDrop); });
}

TMPNewDropPage::~TMPNewDropPage() = default;

QWidget* TMPNewDropPage::focusTarget() const {
    return ui->edtDropName;
}

QAbstractButton* TMPNewDropPage::backButton() const {
    return ui->btnCancelNewDrop;
}

QAbstractButton* TMPNewDropPage::createButton() const {
    return ui->btnNewDrop;
}

TMPNewDropPage::TForm TMPNewDropPage::form() const {
    // Each radio button is paired with its drop type code. The loop keeps the code of the last
    // checked button, so with none checked the type stays 2, the code rbPublic carries.
    const std::array<std::pair<QRadioButton*, std::int32_t>, 5> types = {{{ui->rbBulletin, 0},
                                                                          {ui->rbDisplay, 1},
                                                                          {ui->rbPublic, 2},
                                                                          {ui->rbTypePrivate, 3},
                                                                          {ui->rbTypePrivateSecure, 4}}};
    TForm form;
    form.type = 2;
    for (const auto& [button, code] : types) {
        if (button->isChecked())
            form.type = code;
    }
    form.alias = ui->edtDropName->text().toStdString();
    form.ttl = ui->edtTtl->value();
    form.maxMsg = ui->edtMaxMsg->value();
    return form;
}
