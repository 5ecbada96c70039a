// The password page: the password that opens the client's encrypted files.
#pragma once

#include "mpWindowPage.h"

#include <memory>
#include <string>

namespace Ui {
class TMPPasswordPage;
}

class TMPPasswordPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPPasswordPage(QWidget* _parent = nullptr);
    ~TMPPasswordPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* enterButton() const;
    std::string password() const;

private:
    std::unique_ptr<Ui::TMPPasswordPage> ui;
};
