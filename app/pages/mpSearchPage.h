// The search page: public drops found by text and type, each row with a button that imports it.
#pragma once

#include "mpWindowPage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TMPSearchPage;
}
class QAbstractItemModel;
class TMPEmptyState;
class TMPListView;

class TMPSearchPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPSearchPage(QWidget* _parent = nullptr);
    ~TMPSearchPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* searchButton() const;
    TMPListView* list() const;

    // The list shows _model's rows (the model stays the window's); once only.
    void showRowsOf(QAbstractItemModel* _model);
    // A search ran: an empty list now says that nothing matched.
    void hitsShown();
    std::int32_t typeIndex() const;
    std::string searchText() const;
    void selectSearchText();

signals:
    // A hit's import button was clicked, or Enter pressed on it.
    void importAsked(int _row);

protected:
    bool eventFilter(QObject* _watched, QEvent* _event) override;

private:
    void labelTypeChooser();

    std::unique_ptr<Ui::TMPSearchPage> ui;
    TMPEmptyState* FNoMatches = nullptr; // owned by the list
};
