// The delete page: which drop goes and what removing it means, with Cancel as the safe choice.
#pragma once

#include "mpWindowPage.h"

#include <memory>

namespace Ui {
class TMPDeletePage;
}
struct TMPDeleteQuestion;

class TMPDeletePage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPDeletePage(QWidget* _parent = nullptr);
    ~TMPDeletePage() override;

    // Removing cannot be undone: Enter alone must not do it.
    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* deleteButton() const;

    void ask(const TMPDeleteQuestion& _question);
    // The question's tag, which the session's removal takes back.
    int tag() const { return FTag; }

private:
    std::unique_ptr<Ui::TMPDeletePage> ui;
    int FTag = 0;
};
