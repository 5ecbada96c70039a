// The new drop page and the share page.
#include "fMain.h"

#include "mpListView.h"
#include "ui_fMain.h"

namespace {

// Index of the selected row, or none.
std::optional<std::size_t> selectedRow(const QAbstractItemView& _list) {
    // With several selected indexes, only the first one's row counts.
    const QModelIndexList selected = _list.selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(selected.first().row());
}

} // namespace

// The init-capture copies the form values at click time, so the worker thread reads that copy and
// never the widgets.
void TMain::btnNewDropClick() {
    // The new row comes with the drop list's snapshot.
    perform<TMPNewDropOutcome>(
        TMPOperation::createDrop,
        [form = ui->tabNewDrop->form()](TMPSession& _s) {
            return _s.btnNewDrop(form.alias, form.ttl, form.maxMsg, form.type);
        },
        [this](TMPNewDropOutcome& _o) { draw(_o); });
}

// The selection is read on the window's thread while the job is built. With nothing selected, the
// session receives nullopt and decides the chosen drop itself.
void TMain::prepareShareTab() {
    perform<TMPShareOutcome>(
        TMPOperation::prepareShare,
        [selected = selectedRow(*ui->tabDrops->list())](TMPSession& _s) {
            return _s.prepareShareTab(selected);
        },
        [this](TMPShareOutcome& _o) {
            // The combo is filled before drawShare runs, and the page switches only after both.
            ui->tabExport->showDrops(_o.aliases, _o.chosen);
            drawShare(_o);
            showPage(TMPPage::tabExport);
        });
}

void TMain::cbDropSelectChange() {
    const int index = ui->tabExport->chosenDrop();
    // A negative index means no drop is chosen, so the session is not asked.
    if (index < 0)
        return;
    perform<TMPShareOutcome>(
        TMPOperation::chooseShareDrop,
        [index](TMPSession& _s) { return _s.cbDropSelectChange(static_cast<std::size_t>(index)); },
        [this](TMPShareOutcome& _o) { drawShare(_o); });
}

void TMain::btnCopyDropExportClick() {
    ui->tabExport->copyCoordinates();
}

void TMain::btnCreateInviteClick() {
    const int index = ui->tabExport->chosenDrop();
    if (index < 0)
        return;
    // Clears the previous invite's text, so it is not left on screen while the new invite is being
    // created.
    ui->tabExport->showCoordinates({});
    perform<TMPShareOutcome>(
        TMPOperation::createInvite,
        [index, invite = ui->tabExport->invite()](TMPSession& _s) {
            return _s.btnCreateInvite(static_cast<std::size_t>(index), invite.password, invite.permission,
                                      invite.days);
        },
        [this](TMPShareOutcome& _o) {
            ui->tabExport->showCoordinates(_o.exportText);
            draw(_o);
        });
}

void TMain::drawShare(const TMPShareOutcome& _outcome) {
    ui->tabExport->showShare(_outcome);
    draw(_outcome);
}
