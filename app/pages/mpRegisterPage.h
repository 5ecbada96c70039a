// The registration page: the client's name and the user's nick, and the button that registers.
#pragma once

#include "mpWindowPage.h"

#include <memory>
#include <string>

namespace Ui {
class TMPRegisterPage;
}

class TMPRegisterPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPRegisterPage(QWidget* _parent = nullptr);
    ~TMPRegisterPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* registerButton() const;
    std::string clientName() const;
    std::string nick() const;

private:
    std::unique_ptr<Ui::TMPRegisterPage> ui;
};
