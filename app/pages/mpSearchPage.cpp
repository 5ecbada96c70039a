/*
 * Lays out the public drop search: a text edit, a type chooser, a search button and a result list
 * painted by a TMPDropSearchItem delegate whose row buttons ask for an import. A row's import
 * button and Enter on the list's current row both end in importAsked with the row number.
 * showRowsOf must come before hitsShown, since the empty-state sentence exists only after it. That
 * sentence stays silent until the first search shows its hits.
 */
#include "mpSearchPage.h"

#include "mpDropSearchItem.h"
#include "mpEmptyState.h"
#include "ui_mpSearchPage.h"

#include <QBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>

TMPSearchPage::TMPSearchPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPSearchPage>()) {
    ui->setupUi(this);
    // The delegate is parented to the list, so it lives as long as the view that uses it.
    auto* hits = new TMPDropSearchItem(QIcon(QStringLiteral(":/icons/Add.svg")), ui->lbDropSearchResult);
    ui->lbDropSearchResult->setItemDelegate(hits);
    // Every hit row has the same height, so the view can size rows from one hint instead of asking
    // each row.
    ui->lbDropSearchResult->setUniformItemSizes(true);
    connect(hits, &TMPDropSearchItem::importClicked, this,
            [this](const QModelIndex& _hit) { emit importAsked(_hit.row()); });
    // A click imports by the row's button alone; Enter on the current row does too.
    ui->lbDropSearchResult->installEventFilter(this);
    connect(ui->edtSearchPublicDrops, &QLineEdit::returnPressed, ui->btnSearch, &QAbstractButton::click);
    describeButton(ui->btnSearch, QStringLiteral("Search"), QStringLiteral("Enter"));
    describeButton(ui->btnBackToDropsFromImportPublic, QStringLiteral("Back"), QStringLiteral("Esc"));
    labelTypeChooser();
    ui->edtSearchPublicDrops->setAccessibleName(QStringLiteral("Search text"));
    ui->cbPublicDropTypes->setAccessibleName(QStringLiteral("Drop types"));
    ui->lbDropSearchResult->setAccessibleName(QStringLiteral("Public drops found"));
    ui->lbDropSearchResult->setAccessibleDescription(QStringLiteral("Enter imports the selected drop"));
}

TMPSearchPage::~TMPSearchPage() {
    // The list is deleted later with the page's children. Removing the filter first means it no
    // longer calls this page's eventFilter during that teardown.
    ui->lbDropSearchResult->removeEventFilter(this);
}

QWidget* TMPSearchPage::focusTarget() const {
    return ui->edtSearchPublicDrops;
}

QAbstractButton* TMPSearchPage::backButton() const {
    return ui->btnBackToDropsFromImportPublic;
}

QAbstractButton* TMPSearchPage::searchButton() const {
    return ui->btnSearch;
}

TMPListView* TMPSearchPage::list() const {
    return ui->lbDropSearchResult;
}

void TMPSearchPage::showRowsOf(QAbstractItemModel* _model) {
    ui->lbDropSearchResult->setModel(_model);
    // A second call only swaps the model; the empty state already watches the list.
    if (FNoMatches)
        return;
    FNoMatches = new TMPEmptyState(*ui->lbDropSearchResult, QStringLiteral("No public drop matches"));
    // Empty only because nothing was asked yet: no sentence until a search ran.
    FNoMatches->setArmed(false);
}

void TMPSearchPage::hitsShown() {
    if (FNoMatches)
        FNoMatches->setArmed(true);
}

std::int32_t TMPSearchPage::typeIndex() const {
    return ui->cbPublicDropTypes->currentIndex();
}

std::string TMPSearchPage::searchText() const {
    return ui->edtSearchPublicDrops->text().toStdString();
}

void TMPSearchPage::selectSearchText() {
    ui->edtSearchPublicDrops->selectAll();
}

bool TMPSearchPage::eventFilter(QObject* _watched, QEvent* _event) {
    if (_watched == ui->lbDropSearchResult && _event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(_event);
        const QModelIndex hit = ui->lbDropSearchResult->currentIndex();
        // Return and the keypad's Enter both import. With no current row, the key goes on to the
        // base filter.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && hit.isValid()) {
            emit importAsked(hit.row());
            return true;
        }
    }
    return TMPWindowPage::eventFilter(_watched, _event);
}

void TMPSearchPage::labelTypeChooser() {
    // A drop-down is heard by its label (its name is its current item): the type chooser gets one.
    auto* page = qobject_cast<QBoxLayout*>(layout());
    // Without a box layout holding the chooser, the chooser stays where it is and gets no label.
    const int at = page ? page->indexOf(ui->cbPublicDropTypes) : -1;
    if (at < 0)
        return;
    auto* lblPublicDropTypes = new QLabel(QStringLiteral("Drop types"), this);
    lblPublicDropTypes->setObjectName(QStringLiteral("lblPublicDropTypes"));
    // The chooser is taken out and put back at its old index, inside a row led by the new label,
    // so the page keeps its order.
    page->removeWidget(ui->cbPublicDropTypes);
    auto* row = new QHBoxLayout;
    row->addWidget(lblPublicDropTypes);
    row->addWidget(ui->cbPublicDropTypes, 1);
    page->insertLayout(at, row);
    label(lblPublicDropTypes, ui->cbPublicDropTypes);
}
