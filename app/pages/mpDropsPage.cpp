/*
 * Drop list page: a list view painted by a drop delegate, with tool buttons described for tooltips
 * and shortcuts. showRowsOf gives the list the window's model and, on its first call, adds the
 * empty-state sentence. selectRow then picks a current row so the keys work at once.
 */
#include "mpDropsPage.h"

#include "mpDropItem.h"
#include "mpEmptyState.h"
#include "ui_mpDropsPage.h"

#include <QIcon>

TMPDropsPage::TMPDropsPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPDropsPage>()) {
    ui->setupUi(this);
    ui->DropList->setItemDelegate(
        new TMPDropItem(QIcon(QStringLiteral(":/icons/NewMsg.svg")).pixmap(48, 48), ui->DropList));
    // All rows are one height, so the view can size them from a single row instead of measuring
    // each.
    ui->DropList->setUniformItemSizes(true);
    describeButton(ui->btnReloadDrops, QStringLiteral("Reload drops"), QStringLiteral("F5"));
    describeButton(ui->btnGtoCreateDrop, QStringLiteral("New drop"), QStringLiteral("Ctrl+N"));
    describeButton(ui->btnShareDrop, QStringLiteral("Share"));
    describeButton(ui->btnGotoImportDrop, QStringLiteral("Import"), QStringLiteral("Ctrl+I"));
    describeButton(ui->SpeedButton1, QStringLiteral("Settings"), QStringLiteral("Ctrl+,"));
    ui->DropList->setAccessibleName(QStringLiteral("Drops"));
    ui->DropList->setAccessibleDescription(QStringLiteral("Enter opens the selected drop"));
}

TMPDropsPage::~TMPDropsPage() = default;

QWidget* TMPDropsPage::focusTarget() const {
    return ui->DropList;
}

void TMPDropsPage::showRowsOf(QAbstractItemModel* _model) {
    ui->DropList->setModel(_model);
    // Made once the list has its model, so that it follows the rows from the first one on.
    if (!FNoDrops)
        FNoDrops = new TMPEmptyState(*ui->DropList,
                                     QStringLiteral("No drops yet: create one or import coordinates"));
}

void TMPDropsPage::selectRow(std::optional<std::size_t> _openDrop) {
    QAbstractItemView* list = ui->DropList;
    QAbstractItemModel* model = list->model();
    // An empty or missing model leaves the selection alone.
    if (!model || model->rowCount() == 0)
        return;
    int row = list->currentIndex().isValid() ? list->currentIndex().row() : 0;
    // A current row always wins. With no current row, an open drop of 5 in a 10-row model selects
    // row 5, and an open drop of 12 falls back to row 0.
    if (_openDrop && static_cast<int>(*_openDrop) < model->rowCount() && !list->currentIndex().isValid())
        row = static_cast<int>(*_openDrop);
    list->setCurrentIndex(model->index(row, 0));
}

TMPListView* TMPDropsPage::list() const {
    return ui->DropList;
}

QAbstractButton* TMPDropsPage::newDropButton() const {
    return ui->btnGtoCreateDrop;
}

QAbstractButton* TMPDropsPage::shareButton() const {
    return ui->btnShareDrop;
}

QAbstractButton* TMPDropsPage::importButton() const {
    return ui->btnGotoImportDrop;
}

QAbstractButton* TMPDropsPage::reloadButton() const {
    return ui->btnReloadDrops;
}

QAbstractButton* TMPDropsPage::settingsButton() const {
    return ui->SpeedButton1;
}
