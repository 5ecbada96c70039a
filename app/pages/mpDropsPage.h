// The drop list page: the user's drops, painted as rows, and the tools that lead to the other pages.
#pragma once

#include "mpWindowPage.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace Ui {
class TMPDropsPage;
}
class QAbstractItemModel;
class TMPEmptyState;
class TMPListView;

class TMPDropsPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPDropsPage(QWidget* _parent = nullptr);
    ~TMPDropsPage() override;

    QWidget* focusTarget() const override;
    // The list shows _model's rows (the model stays the window's); once only.
    void showRowsOf(QAbstractItemModel* _model);
    // Makes a row current for the keys: the one that was, else the open drop's, else the first.
    void selectRow(std::optional<std::size_t> _openDrop);

    TMPListView* list() const;
    QAbstractButton* newDropButton() const;
    QAbstractButton* shareButton() const;
    QAbstractButton* importButton() const;
    QAbstractButton* reloadButton() const;
    QAbstractButton* settingsButton() const;

private:
    std::unique_ptr<Ui::TMPDropsPage> ui;
    TMPEmptyState* FNoDrops = nullptr; // owned by the list
};
