// The new drop page: a drop's alias, message limit, lifetime and type.
#pragma once

#include "mpWindowPage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TMPNewDropPage;
}

class TMPNewDropPage : public TMPWindowPage {
    Q_OBJECT
public:
    // What the fields hold, as the session's call takes it.
    struct TForm {
        std::string alias;
        std::int32_t ttl = 0;
        std::int32_t maxMsg = 0;
        std::int32_t type = 0; // the drop type's code
    };

    explicit TMPNewDropPage(QWidget* _parent = nullptr);
    ~TMPNewDropPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* createButton() const;
    TForm form() const;

private:
    std::unique_ptr<Ui::TMPNewDropPage> ui;
};
