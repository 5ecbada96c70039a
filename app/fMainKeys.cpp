// What makes the window usable without a mouse: window-wide shortcuts, Esc back from every page, the
// focus each page starts with, and the window's size and place kept between runs. The pages name their
// own controls for screen readers.
#include "fMain.h"

#include "ui_fMain.h"

#include <QAction>
#include <QSettings>

namespace {

// The key under which saveState writes the window geometry and rememberStateIn reads it back; both
// must use this same key.
const char* const kGeometryKey = "window/geometry";

} // namespace

// Builds every window shortcut, then ties the enabled states to the current tab. The first
// updateShortcuts call makes the starting page's states right before any tab change happens.
void TMain::makeShortcuts() {
    // Each action takes the window as its Qt parent, so the window owns it. addAction puts it on a
    // widget of the window, which a window-context shortcut needs before it can fire.
    const auto action = [this](const char* _name, const QList<QKeySequence>& _keys, auto _slot) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(_name));
        a->setShortcuts(_keys);
        // Window-wide, whichever control has the focus.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        handle(a, &QAction::triggered, _slot);
        return a;
    };
    actReload = action("actReload", {QKeySequence(Qt::Key_F5)}, &TMain::shortcutReload);
    actNewDrop = action("actNewDrop", {QKeySequence(Qt::CTRL | Qt::Key_N)}, &TMain::shortcutNewDrop);
    actSearch = action("actSearch", {QKeySequence(Qt::CTRL | Qt::Key_F)}, &TMain::shortcutSearch);
    actImport = action("actImport", {QKeySequence(Qt::CTRL | Qt::Key_I)}, &TMain::shortcutImport);
    actSettings = action("actSettings", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, &TMain::shortcutSettings);
    // Esc and Alt+Left share one action, so both keys go back, or cancel while the worker is busy.
    actBack = action("actBack", {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)},
                     &TMain::shortcutBack);
    actCopy = action("actCopy", {QKeySequence(Qt::CTRL | Qt::Key_C)}, &TMain::shortcutCopy);
    connect(ui->mainTabControl, &QTabWidget::currentChanged, this, &TMain::updateShortcuts);
    updateShortcuts();
}

// Recomputes every action's enabled state from the current page and the worker's state. For
// example, on tabDrops while idle, reload, new drop, search, import and settings are on, and back
// is off because tabDrops is where back leads. While busy on any page, only back stays on.
void TMain::updateShortcuts() {
    const int page = ui->mainTabControl->currentIndex();
    const bool idle = !FWorker->userBusy();
    // Between registration or the password and the drop list there is nothing to go to.
    const bool inside =
        page >= static_cast<int>(TMPPage::tabDrops) && page <= static_cast<int>(TMPPage::tabDelDrop);
    for (QAction* a : {actReload, actNewDrop, actSearch, actImport, actSettings})
        a->setEnabled(idle && inside);
    // The export page gets the same flag, so it knows whether the window's Ctrl+C is live.
    actCopy->setEnabled(idle && page == static_cast<int>(TMPPage::tabExport));
    ui->tabExport->setWindowCopies(actCopy->isEnabled());
    // While an operation runs, Esc cancels it.
    actBack->setEnabled(!idle || (inside && page != static_cast<int>(TMPPage::tabDrops)));
}

// On any page other than messages or drops, nothing happens.
void TMain::shortcutReload() {
    if (ui->mainTabControl->currentIndex() == static_cast<int>(TMPPage::tabMessages))
        TMPWindowPage::press(ui->tabMessages->reloadButton());
    else if (ui->mainTabControl->currentIndex() == static_cast<int>(TMPPage::tabDrops))
        TMPWindowPage::press(ui->tabDrops->reloadButton());
}

void TMain::shortcutNewDrop() {
    TMPWindowPage::press(ui->tabDrops->newDropButton());
}

void TMain::shortcutSearch() {
    TMPWindowPage::press(ui->TabImport->searchButton());
    ui->tabImportPublic->selectSearchText();
}

void TMain::shortcutImport() {
    TMPWindowPage::press(ui->tabDrops->importButton());
}

void TMain::shortcutSettings() {
    TMPWindowPage::press(ui->tabDrops->settingsButton());
}

// Going back presses the current page's own back button. A tab that is not a TMPWindowPage gives
// null here, and then nothing is pressed.
void TMain::shortcutBack() {
    if (FWorker->userBusy()) {
        cancelOperation();
        return;
    }
    if (const TMPWindowPage* page = currentPage())
        TMPWindowPage::press(page->backButton());
}

void TMain::shortcutCopy() {
    ui->tabExport->copyShortcut();
}

TMPWindowPage* TMain::currentPage() const {
    return qobject_cast<TMPWindowPage*>(ui->mainTabControl->currentWidget());
}

// On the drops page the current drop's row is selected first, so focus lands on it. A page without
// a focus target keeps whatever focus it had.
void TMain::focusPage(TMPPage _page) {
    if (_page == TMPPage::tabDrops)
        ui->tabDrops->selectRow(FCurrentDrop);
    const auto* page = qobject_cast<TMPWindowPage*>(ui->mainTabControl->widget(static_cast<int>(_page)));
    if (page && page->focusTarget())
        page->focusTarget()->setFocus(Qt::OtherFocusReason);
}

// Takes ownership of the store. Given null, nothing is restored, and saveState does nothing. An
// empty stored value, as on a first run, leaves the default geometry.
void TMain::rememberStateIn(std::unique_ptr<QSettings> _store) {
    FStateStore = std::move(_store);
    if (!FStateStore)
        return;
    const QByteArray geometry = FStateStore->value(QString::fromLatin1(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void TMain::saveState() {
    if (FStateStore)
        FStateStore->setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
}
