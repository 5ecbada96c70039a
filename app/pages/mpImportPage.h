// The import page: coordinates or an invite pasted in, and the invite's password when it needs one.
#pragma once

#include "mpWindowPage.h"

#include <memory>
#include <string>

namespace Ui {
class TMPImportPage;
}

class TMPImportPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPImportPage(QWidget* _parent = nullptr);
    ~TMPImportPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* pasteButton() const;
    QAbstractButton* searchButton() const;
    QAbstractButton* importButton() const;

    // Empty text, and the controls set for it.
    void clear();
    // Import is offered for any text; the password field for an invite only.
    void inspect();
    // The clipboard's text in place of the page's.
    void paste();
    std::string coordinates() const;
    std::string invitePassword() const;

signals:
    void coordinatesEdited();

protected:
    void showEvent(QShowEvent* _event) override;

private:
    std::unique_ptr<Ui::TMPImportPage> ui;
};
