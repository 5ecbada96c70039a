// What makes the window usable without a mouse and audible to a screen reader: window-wide shortcuts,
// names and tooltips, tab order, the focus each page starts with, and the multi-line composer.
#include "fMain.h"

#include "mpEmptyState.h"
#include "mpRoles.h"
#include "ui_fMain.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QToolButton>
#include <algorithm>

namespace {

const char* const kComposerHint = "Your message";
const char* const kReadOnlyHint = "This drop is read-only: you cannot post messages here";
const char* const kGeometryKey = "window/geometry";

// An icon-only button: what it does, and the keys that press it when there are any.
void describeButton(QAbstractButton* _button, const QString& _name, const QString& _keys = {}) {
    _button->setAccessibleName(_name);
    _button->setToolTip(_keys.isEmpty() ? _name : QStringLiteral("%1 (%2)").arg(_name, _keys));
}

// An edit takes its name from the label in front of it, which also becomes its buddy.
void label(QLabel* _label, QWidget* _edit) {
    _label->setBuddy(_edit);
    _edit->setAccessibleName(_label->text());
}

} // namespace

void TMain::makeShortcuts() {
    const auto action = [this](const char* _name, const QList<QKeySequence>& _keys, auto _slot) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(_name));
        a->setShortcuts(_keys);
        // Window-wide, whichever control has the focus.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, _slot] { guarded([&] { (this->*_slot)(); }); });
        return a;
    };
    actReload = action("actReload", {QKeySequence(Qt::Key_F5)}, &TMain::shortcutReload);
    actNewDrop = action("actNewDrop", {QKeySequence(Qt::CTRL | Qt::Key_N)}, &TMain::shortcutNewDrop);
    actSearch = action("actSearch", {QKeySequence(Qt::CTRL | Qt::Key_F)}, &TMain::shortcutSearch);
    actImport = action("actImport", {QKeySequence(Qt::CTRL | Qt::Key_I)}, &TMain::shortcutImport);
    actSettings = action("actSettings", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, &TMain::shortcutSettings);
    actBack = action("actBack", {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)},
                     &TMain::shortcutBack);
    actCopy = action("actCopy", {QKeySequence(Qt::CTRL | Qt::Key_C)}, &TMain::shortcutCopy);
    connect(ui->mainTabControl, &QTabWidget::currentChanged, this, &TMain::updateShortcuts);
    updateShortcuts();
}

void TMain::updateShortcuts() {
    const int page = ui->mainTabControl->currentIndex();
    const bool idle = !FWorker->userBusy();
    // Between registration or the password and the drop list there is nothing to go to.
    const bool inside =
        page >= static_cast<int>(TMPPage::tabDrops) && page <= static_cast<int>(TMPPage::tabDelDrop);
    for (QAction* a : {actReload, actNewDrop, actSearch, actImport, actSettings})
        a->setEnabled(idle && inside);
    actCopy->setEnabled(idle && page == static_cast<int>(TMPPage::tabExport));
    // While an operation runs, Esc cancels it.
    actBack->setEnabled(!idle || (inside && page != static_cast<int>(TMPPage::tabDrops)));
}

void TMain::press(QAbstractButton* _button) {
    // A button the page disabled stays unpressed, as it would for a click.
    if (_button->isEnabled())
        _button->click();
}

void TMain::shortcutReload() {
    if (ui->mainTabControl->currentIndex() == static_cast<int>(TMPPage::tabMessages))
        press(ui->btnReloadMsg);
    else if (ui->mainTabControl->currentIndex() == static_cast<int>(TMPPage::tabDrops))
        press(ui->btnReloadDrops);
}

void TMain::shortcutNewDrop() {
    press(ui->btnGtoCreateDrop);
}

void TMain::shortcutSearch() {
    press(ui->btnGotoSearch);
    ui->edtSearchPublicDrops->selectAll();
}

void TMain::shortcutImport() {
    press(ui->btnGotoImportDrop);
}

void TMain::shortcutSettings() {
    press(ui->SpeedButton1);
}

void TMain::shortcutBack() {
    if (FWorker->userBusy()) {
        cancelOperation();
        return;
    }
    switch (static_cast<TMPPage>(ui->mainTabControl->currentIndex())) {
    case TMPPage::tabMessages:
        return press(ui->btnBachToSrop);
    case TMPPage::tabNewDrop:
        return press(ui->btnCancelNewDrop);
    case TMPPage::tabConfig:
        return press(ui->btnBackToMain);
    case TMPPage::tabExport:
        return press(ui->btnbachtoDrop);
    case TMPPage::TabImport:
        return press(ui->btnBack2Drop);
    case TMPPage::tabImportPublic:
        return press(ui->btnBackToDropsFromImportPublic);
    case TMPPage::tabDelDrop:
        return press(ui->btnCancelDelDrop);
    default:
        return;
    }
}

void TMain::shortcutCopy() {
    // A part of the coordinates the user selected is copied as any selection is.
    if (ui->memoExport->hasFocus() && ui->memoExport->textCursor().hasSelection()) {
        ui->memoExport->copy();
        return;
    }
    press(ui->btnCopyDropExport);
}

void TMain::nameControls() {
    describeButton(ui->btnReloadDrops, QStringLiteral("Reload drops"), QStringLiteral("F5"));
    describeButton(ui->btnGtoCreateDrop, QStringLiteral("New drop"), QStringLiteral("Ctrl+N"));
    describeButton(ui->btnShareDrop, QStringLiteral("Share"));
    describeButton(ui->btnGotoImportDrop, QStringLiteral("Import"), QStringLiteral("Ctrl+I"));
    describeButton(ui->SpeedButton1, QStringLiteral("Settings"), QStringLiteral("Ctrl+,"));
    describeButton(ui->btnReloadMsg, QStringLiteral("Reload messages"), QStringLiteral("F5"));
    describeButton(ui->btnDeleteDrop, QStringLiteral("Delete drop"));
    describeButton(ui->btnAddMessage, QStringLiteral("Send"), QStringLiteral("Enter"));
    describeButton(ui->btnCopyDropExport, QStringLiteral("Copy"), QStringLiteral("Ctrl+C"));
    describeButton(ui->btnPasteImport, QStringLiteral("Paste"));
    describeButton(ui->btnGotoSearch, QStringLiteral("Search public drops"), QStringLiteral("Ctrl+F"));
    describeButton(ui->btnSearch, QStringLiteral("Search"), QStringLiteral("Enter"));
    for (QAbstractButton* back : {ui->btnBachToSrop, ui->btnBackToMain, ui->btnbachtoDrop, ui->btnBack2Drop,
                                  ui->btnBackToDropsFromImportPublic})
        describeButton(back, QStringLiteral("Back"), QStringLiteral("Esc"));
    ui->btnCancelNewDrop->setToolTip(QStringLiteral("Cancel (Esc)"));
    ui->btnCancelDelDrop->setToolTip(QStringLiteral("Cancel (Esc)"));
    describeButton(btnCancelOperation, QStringLiteral("Cancel"), QStringLiteral("Esc"));

    label(ui->lblClientName, ui->edtClientName);
    label(ui->lblRegNick, ui->edtRegNick);
    label(ui->lblHeadLogin, ui->edtPassword);
    label(ui->lblAlias, ui->edtDropName);
    label(ui->lbMaxMsg, ui->edtMaxMsg);
    label(ui->lblTtl, ui->edtTtl);
    label(ui->lblNickName, ui->edtAuthor);
    label(ui->lblMosspostHost, ui->edtMosspostHost);
    label(ui->lblRXAPIHost, ui->edtRXAPIHost);
    label(ui->lblStyle, ui->cbStyle);
    label(ui->lblRefreshDrops, ui->cbRefreshDrops);
    label(ui->lblRefreshOpenDrop, ui->cbRefreshOpenDrop);
    label(ui->lblPassProtect1, ui->edtPassProt1);
    label(ui->lblPassProtect2, ui->edtPassProt2);
    label(ui->lblInvPerm, ui->cmbInvPermissions);
    label(ui->lblInvValid, ui->cmbInvValidDays);
    label(ui->lblInvPasswd, ui->edtInvPasswd);
    label(ui->lblImpPasswd, ui->edtImpPasswd);
    // Controls without a label of their own.
    ui->edtNewMessage->setAccessibleName(QStringLiteral("Message"));
    // A drop-down is heard by its label (its name is its current item): the page's sentence labels the
    // drop chooser, and the type chooser gets a label of its own.
    ui->lblExportDesc->setBuddy(ui->cbDropSelect);
    labelTypeChooser();
    ui->memoExport->setAccessibleName(QStringLiteral("Drop coordinates"));
    ui->memoImport->setAccessibleName(QStringLiteral("Drop coordinates to import"));
    ui->memoImport->setAccessibleDescription(ui->lvlImportDesc->text());
    ui->edtSearchPublicDrops->setAccessibleName(QStringLiteral("Search text"));
    ui->cbPublicDropTypes->setAccessibleName(QStringLiteral("Drop types"));
    ui->lblDelDrText->setBuddy(ui->btnDeleteDropExecute);
    ui->DropList->setAccessibleName(QStringLiteral("Drops"));
    ui->lbMessageList->setAccessibleName(QStringLiteral("Messages"));
    ui->lbDropSearchResult->setAccessibleName(QStringLiteral("Public drops found"));
    ui->lbDropSearchResult->setAccessibleDescription(QStringLiteral("Enter imports the selected drop"));
    ui->DropList->setAccessibleDescription(QStringLiteral("Enter opens the selected drop"));
    // Enter presses the push button that has the focus, as in a dialog.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
}

void TMain::labelTypeChooser() {
    auto* page = qobject_cast<QBoxLayout*>(ui->tabImportPublic->layout());
    const int at = page ? page->indexOf(ui->cbPublicDropTypes) : -1;
    if (at < 0)
        return;
    auto* lblPublicDropTypes = new QLabel(QStringLiteral("Drop types"), ui->tabImportPublic);
    lblPublicDropTypes->setObjectName(QStringLiteral("lblPublicDropTypes"));
    page->removeWidget(ui->cbPublicDropTypes);
    auto* row = new QHBoxLayout;
    row->addWidget(lblPublicDropTypes);
    row->addWidget(ui->cbPublicDropTypes, 1);
    page->insertLayout(at, row);
    label(lblPublicDropTypes, ui->cbPublicDropTypes);
}

void TMain::orderTabs() {
    // The pages are declared top to bottom, left to right, which is the order Tab follows; explicit
    // chains are not needed and break around compound controls (spin boxes, text edits).
    // Enter in the last field of a form presses the form's button.
    connect(ui->edtClientName, &QLineEdit::returnPressed, ui->edtRegNick, qOverload<>(&QWidget::setFocus));
    connect(ui->edtDropName, &QLineEdit::returnPressed, this, [this] { press(ui->btnNewDrop); });
    connect(ui->edtInvPasswd, &QLineEdit::returnPressed, this, [this] { press(ui->btnCreateInvite); });
    connect(ui->edtImpPasswd, &QLineEdit::returnPressed, this, [this] { press(ui->btnImportDrop); });
    // On the share page Ctrl+C copies the coordinates unless the focused field has a selection to copy.
    ui->edtInvPasswd->installEventFilter(this);
    ui->memoExport->installEventFilter(this);
    // The memos hold coordinates: Tab leaves them, it does not indent.
    ui->memoImport->setTabChangesFocus(true);
    ui->memoExport->setTabChangesFocus(true);
}

void TMain::focusPage(TMPPage _page) {
    QWidget* target = nullptr;
    switch (_page) {
    case TMPPage::tabRegister:
        target = ui->edtClientName->text().isEmpty() ? ui->edtClientName : ui->edtRegNick;
        break;
    case TMPPage::TabCredentials:
        target = ui->edtPassword;
        break;
    case TMPPage::tabDrops:
        target = ui->DropList;
        selectCurrentDropRow();
        break;
    case TMPPage::tabMessages:
        target = ui->edtNewMessage;
        break;
    case TMPPage::tabNewDrop:
        target = ui->edtDropName;
        break;
    case TMPPage::tabConfig:
        target = ui->edtAuthor;
        break;
    case TMPPage::tabExport:
        target = ui->cbDropSelect;
        break;
    case TMPPage::TabImport:
        target = ui->memoImport;
        break;
    case TMPPage::tabImportPublic:
        target = ui->edtSearchPublicDrops;
        break;
    case TMPPage::tabDelDrop:
        // Removing cannot be undone: Enter alone must not do it.
        target = ui->btnCancelDelDrop;
        break;
    default:
        break;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void TMain::selectCurrentDropRow() {
    QAbstractItemView* list = ui->DropList;
    QAbstractItemModel* model = list->model();
    if (!model || model->rowCount() == 0)
        return;
    int row = list->currentIndex().isValid() ? list->currentIndex().row() : 0;
    if (FCurrentDrop && static_cast<int>(*FCurrentDrop) < model->rowCount() &&
        !list->currentIndex().isValid())
        row = static_cast<int>(*FCurrentDrop);
    list->setCurrentIndex(model->index(row, 0));
}

bool TMain::yieldsCopy(QObject* _watched, QEvent* _event) const {
    if (_event->type() != QEvent::ShortcutOverride || !actCopy->isEnabled() ||
        !static_cast<QKeyEvent*>(_event)->matches(QKeySequence::Copy))
        return false;
    if (_watched == ui->edtInvPasswd)
        return !ui->edtInvPasswd->hasSelectedText() || ui->edtInvPasswd->echoMode() != QLineEdit::Normal;
    if (_watched == ui->memoExport)
        return !ui->memoExport->textCursor().hasSelection();
    return false;
}

bool TMain::enterOnHit(QKeyEvent* _key) {
    const QModelIndex hit = ui->lbDropSearchResult->currentIndex();
    if ((_key->key() != Qt::Key_Return && _key->key() != Qt::Key_Enter) || !hit.isValid())
        return false;
    guarded([&] { lbSearchResultImportBtnClick(hit.row()); });
    return true;
}

void TMain::makeComposer() {
    ui->edtNewMessage->installEventFilter(this);
    connect(ui->edtNewMessage, &QPlainTextEdit::textChanged, this, &TMain::fitComposer);
    fitComposer();
}

bool TMain::composerKey(QKeyEvent* _key) {
    if (_key->key() != Qt::Key_Return && _key->key() != Qt::Key_Enter)
        return false;
    if (_key->modifiers() & Qt::ShiftModifier) {
        ui->edtNewMessage->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    // Enter sends; the send button decides whether this drop takes messages.
    press(ui->btnAddMessage);
    return true;
}

void TMain::fitComposer() {
    // From one line up to five, then it scrolls.
    QPlainTextEdit* edit = ui->edtNewMessage;
    int lines = 0;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 5);
    const int margins = static_cast<int>(edit->document()->documentMargin() * 2) + edit->frameWidth() * 2 +
                        edit->contentsMargins().top() + edit->contentsMargins().bottom();
    edit->setFixedHeight(std::max(34, lines * edit->fontMetrics().lineSpacing() + margins));
}

void TMain::composerAllows(bool _canPost) {
    QPlainTextEdit* edit = ui->edtNewMessage;
    edit->setReadOnly(!_canPost);
    edit->setPlaceholderText(QString::fromUtf8(_canPost ? kComposerHint : kReadOnlyHint));
    if (!_canPost)
        edit->clear();
}

void TMain::makeMessageCopy() {
    QListView* list = ui->lbMessageList;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction(QStringLiteral("Copy"), list);
    copy->setObjectName(QStringLiteral("actCopyMessage"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TMain::copyMessages);
    list->addAction(copy);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list, copy](const QPoint& _at) {
        // The row under the pointer is the one meant, unless it is part of a larger selection.
        const QModelIndex row = list->indexAt(_at);
        if (row.isValid() && !list->selectionModel()->isSelected(row))
            list->setCurrentIndex(row);
        copy->setEnabled(!copiedMessages().isEmpty());
        QMenu menu(list);
        menu.addAction(copy);
        menu.exec(list->viewport()->mapToGlobal(_at));
        copy->setEnabled(true);
    });
}

QString TMain::copiedMessages() const {
    // Each message as one line of author and date, then its text; several in the order shown.
    QModelIndexList rows = ui->lbMessageList->selectionModel()->selectedIndexes();
    if (rows.isEmpty() && ui->lbMessageList->currentIndex().isValid())
        rows << ui->lbMessageList->currentIndex();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& _a, const QModelIndex& _b) { return _a.row() < _b.row(); });
    QStringList texts;
    for (const QModelIndex& row : rows)
        texts << QStringLiteral("%1, %2 %3: %4")
                     .arg(row.data(TMPRole::Author).toString(), row.data(TMPRole::Date).toString(),
                          row.data(TMPRole::Time).toString(), row.data(TMPRole::Text).toString());
    return texts.join(QLatin1Char('\n'));
}

void TMain::copyMessages() {
    const QString text = copiedMessages();
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !text.isEmpty())
        clipboard->setText(text);
}

void TMain::makeEmptyStates() {
    FNoDrops =
        new TMPEmptyState(*ui->DropList, QStringLiteral("No drops yet: create one or import coordinates"));
    FNoMessages = new TMPEmptyState(*ui->lbMessageList, QStringLiteral("No messages yet"));
    FNoMatches = new TMPEmptyState(*ui->lbDropSearchResult, QStringLiteral("No public drop matches"));
    // Empty only because nothing was asked yet: no sentence until a drop is opened or a search ran.
    FNoMessages->setArmed(false);
    FNoMatches->setArmed(false);
}

void TMain::readableFonts() {
    // Larger than the page's other texts, in step with the desktop's font size.
    const QFont app = QApplication::font();
    for (QWidget* box :
         {static_cast<QWidget*>(ui->cbConfigCryptLocalFiles), static_cast<QWidget*>(ui->cbPasswordProtect)}) {
        QFont font = box->font();
        if (app.pointSizeF() > 0)
            font.setPointSizeF(app.pointSizeF() * 1.5);
        box->setFont(font);
    }
}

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

void TMain::offerClientName() {
    // Most users name the client after the computer; they can type another name.
    if (ui->edtClientName->text().isEmpty())
        ui->edtClientName->setText(QSysInfo::machineHostName());
}
