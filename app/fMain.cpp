#include "fMain.h"

#include "mpDropListModel.h"
#include "mpDropSearchModel.h"
#include "mpErrorWords.h"
#include "mpExceptions.h"
#include "mpListView.h"
#include "mpMessageBox.h"
#include "mpMessageListModel.h"
#include "mpNotifier.h"
#include "mpQtText.h"
#include "mpStyle.h"
#include "ui_fMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTabBar>
#include <QToolButton>
#include <exception>

TMain::TMain(TMPMessageBox& _messageBox, QWidget* _parent)
    : QMainWindow(_parent), ui(std::make_unique<Ui::TMain>()), FMessageBox(_messageBox),
      FWorker(std::make_unique<TMPSessionWorker>()), FRefresh(new TMPRefreshScheduler(this)),
      FNotifier(new TMPNotifier(this)), FLive(TMPLiveSettings::load()) {
    ui->setupUi(this);
    ui->mainTabControl->tabBar()->hide();
    // Its focus goes to the hidden tab bar, where Tab would stop for good.
    ui->mainTabControl->tabBar()->setFocusPolicy(Qt::NoFocus);
    ui->mainTabControl->setFocusPolicy(Qt::NoFocus);
    ui->mainTabControl->setFocusProxy(nullptr);
    lblStatClientUD = new QLabel(QStringLiteral("NotRegistered"), ui->statusMain);
    lblStatClientUD->setObjectName(QStringLiteral("lblStatClientUD"));
    // A long address is cut at the window's edge: it must not widen the window, nor does the operation
    // shown beside it while one runs.
    lblStatClientUD->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->statusMain->addWidget(lblStatClientUD, 1);
    // Offered when start-up could not reach the service: runs start-up again.
    btnRetryConnect = new QPushButton(QStringLiteral("Retry"), ui->statusMain);
    btnRetryConnect->setObjectName(QStringLiteral("btnRetryConnect"));
    btnRetryConnect->setVisible(false);
    ui->statusMain->addPermanentWidget(btnRetryConnect);
    makeOperationSection();
    makeLists();
    connectHandlers();
    bindClick(btnRetryConnect, &TMain::FormShow);
    makeShortcuts();
    // Enter presses the push button that has the focus, as in a dialog.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
    connect(FWorker.get(), &TMPSessionWorker::operationStarted, this, &TMain::operationStarted);
    connect(FWorker.get(), &TMPSessionWorker::progressed, this, &TMain::operationProgressed);
    connect(FWorker.get(), &TMPSessionWorker::operationFinished, this, &TMain::operationFinished);
    // Queued: a refresh may start only once the finished operation's outcome has been drawn.
    connect(
        FWorker.get(), &TMPSessionWorker::operationFinished, this,
        [this] {
            if (!FWorker->busy())
                FRefresh->workerIdle();
        },
        Qt::QueuedConnection);
    connect(FRefresh, &TMPRefreshScheduler::due, this, &TMain::refreshDue);
    connect(FNotifier, &TMPNotifier::openRequested, this, &TMain::openDropById);
    ui->tabConfig->showLive(FLive);
    applyLiveSettings();
}

TMain::~TMain() {
    // The session ends on its thread first (a running write finishes).
    FWorker.reset();
}

TMPSession& TMain::session() {
    TMPSession* s = FWorker->idleSession();
    if (!s)
        throw EMPException("The session is busy or was not started");
    return *s;
}

void TMain::makeLists() {
    FDrops = new TMPDropListModel(this);
    ui->tabDrops->showRowsOf(FDrops);
    FMessages = new TMPMessageListModel(this);
    ui->tabMessages->showRowsOf(FMessages);
    FSearchHits = new TMPDropSearchModel(this);
    ui->tabImportPublic->showRowsOf(FSearchHits);
}

void TMain::makeOperationSection() {
    pnlOperation = new QWidget(ui->statusMain);
    pnlOperation->setObjectName(QStringLiteral("pnlOperation"));
    auto* row = new QHBoxLayout(pnlOperation);
    row->setContentsMargins(0, 0, 0, 0);
    lblOperation = new QLabel(pnlOperation);
    lblOperation->setObjectName(QStringLiteral("lblOperation"));
    btnCancelOperation = new QToolButton(pnlOperation);
    btnCancelOperation->setObjectName(QStringLiteral("btnCancelOperation"));
    btnCancelOperation->setText(QStringLiteral("Cancel"));
    btnCancelOperation->setAccessibleName(QStringLiteral("Cancel"));
    btnCancelOperation->setToolTip(QStringLiteral("Cancel (Esc)"));
    btnCancelOperation->setIcon(QIcon(QStringLiteral(":/icons/Cancel.svg")));
    btnCancelOperation->setIconSize(QSize(16, 16));
    btnCancelOperation->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnCancelOperation->setAutoRaise(true);
    row->addWidget(lblOperation);
    row->addWidget(btnCancelOperation);
    ui->statusMain->addPermanentWidget(pnlOperation);
    pnlOperation->hide();
    connect(btnCancelOperation, &QToolButton::clicked, this, &TMain::cancelOperation);
}

void TMain::guarded(const std::function<void()>& _handler) {
    try {
        _handler();
    } catch (...) {
        // Nothing may escape into the event loop, which would end the program.
        const TMPErrorWords words = TMPErrorWords::forFailure(std::current_exception());
        showMessage(words.text, words.details, TMPMessageBox::TIcon::Warning);
    }
}

void TMain::bindClick(QAbstractButton* _button, void (TMain::*_handler)()) {
    FOperationControls.push_back(_button);
    handle(_button, &QAbstractButton::clicked, _handler);
}

bool TMain::closingWhenIdle() {
    if (!FCloseWhenIdle)
        return false;
    // Nothing more is drawn or asked.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
}

bool TMain::arrived(TMPDropSnapshot& _drops, const std::exception_ptr& _error) {
    if (closingWhenIdle())
        return false;
    guarded([&] { showDrops(_drops); });
    updateTitle();
    showError(_error);
    if (!FWorker->idleSession()) {
        // Without its settings there is no session and nothing to work in: the box above, then the end.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return false;
    }
    return true;
}

void TMain::showError(const std::exception_ptr& _error) {
    // A cancel is the user's own choice: it needs no box.
    if (!_error || TMPSessionWorker::isCancel(_error))
        return;
    guarded([&] { std::rethrow_exception(_error); });
}

void TMain::operationStarted(TMPOperation _op) {
    // A refresh nobody asked for shows nothing and locks nothing.
    if (isBackground(_op))
        return;
    lblOperation->setText(QString::fromUtf8(describe(_op)));
    btnCancelOperation->setEnabled(true);
    pnlOperation->show();
    FFocusBefore = focusWidget();
    lockOperationControls(true);
    updateShortcuts();
}

void TMain::operationProgressed(qulonglong _done, qulonglong _total) {
    if (const auto op = FWorker->running())
        lblOperation->setText(
            QStringLiteral("%1 %2 of %3").arg(QString::fromUtf8(describe(*op))).arg(_done).arg(_total));
}

void TMain::operationFinished(TMPOperation _op) {
    if (isBackground(_op))
        return;
    pnlOperation->hide();
    lockOperationControls(false);
    updateShortcuts();
    // Disabling the control moved the focus away; it goes back unless the outcome shows another page.
    if (FFocusBefore && FFocusBefore->isVisible() && FFocusBefore->isEnabled())
        FFocusBefore->setFocus(Qt::OtherFocusReason);
    FFocusBefore = nullptr;
}

void TMain::cancelOperation() {
    if (FWorker->cancel()) {
        lblOperation->setText(QStringLiteral("Cancelling"));
        btnCancelOperation->setEnabled(false);
    }
}

void TMain::lockOperationControls(bool _lock) {
    if (_lock) {
        FWasEnabled.clear();
        for (QWidget* control : FOperationControls) {
            // The control's own state, not its page's: a disabled panel around it is no choice of it.
            FWasEnabled.push_back(!control->testAttribute(Qt::WA_ForceDisabled));
            control->setEnabled(false);
        }
        return;
    }
    for (std::size_t i = 0; i < FOperationControls.size() && i < FWasEnabled.size(); ++i)
        FOperationControls[i]->setEnabled(FWasEnabled[i]);
}

void TMain::closeEvent(QCloseEvent* _event) {
    if (!FWorker->busy()) {
        saveState();
        QMainWindow::closeEvent(_event);
        return;
    }
    // A read stops at once; a write that began finishes first. The window closes when it has ended.
    FCloseWhenIdle = true;
    cancelOperation();
    _event->ignore();
}

void TMain::showMessage(const std::string& _text, const std::string& _details, TMPMessageBox::TIcon _icon) {
    FMessageBox.show(this, qs(_text), qs(_details), _icon);
}

TMPMessageBox::TIcon TMain::iconOf(const std::string& _message) {
    // Reports of what was done for the user inform; everything else is a failure or a refusal.
    const bool report = _message == MPText::kDropGone || _message == MPText::kDuplicateDrop ||
                        _message.rfind(MPText::kDropsRemoved, 0) == 0;
    return report ? TMPMessageBox::TIcon::Information : TMPMessageBox::TIcon::Warning;
}

void TMain::showFailure(const TMPFailure& _failure) {
    showError(_failure.error);
}

void TMain::draw(const TMPOutcome& _outcome, const std::optional<TMPRefusal>& _refusal) {
    if (_refusal) {
        const TMPErrorWords words = TMPErrorWords::forRefusal(*_refusal);
        showMessage(words.text, words.details, TMPMessageBox::TIcon::Warning);
    } else if (!_outcome.message.empty()) {
        showMessage(_outcome.message, {}, iconOf(_outcome.message));
    }
    if (_outcome.page)
        switchTab(*_outcome.page);
}

void TMain::switchTab(TMPPage _page) {
    switch (_page) {
    case TMPPage::tabMessages:
        prepareMessagesTab();
        break;
    case TMPPage::tabConfig:
        prepareConfigTab();
        return; // shown when the settings arrive
    case TMPPage::tabExport:
        prepareShareTab();
        return;
    case TMPPage::TabImport:
        clearImportTab();
        break;
    case TMPPage::tabDelDrop:
        prepareDeleteTab();
        return;
    default:
        break;
    }
    showPage(_page);
}

void TMain::showPage(TMPPage _page) {
    ui->mainTabControl->setCurrentIndex(static_cast<int>(_page));
    FRefresh->setOpenDropShown(_page == TMPPage::tabMessages);
    focusPage(_page);
}

void TMain::connectHandlers() {
    const auto to = [this](QAbstractButton* _button, TMPPage _page) {
        connect(_button, &QAbstractButton::clicked, this,
                [this, _page] { guarded([&] { switchTab(_page); }); });
    };
    TMPDropsPage& drops = *ui->tabDrops;
    TMPMessagesPage& messages = *ui->tabMessages;
    TMPImportPage& import = *ui->TabImport;
    to(drops.newDropButton(), TMPPage::tabNewDrop);
    to(drops.shareButton(), TMPPage::tabExport);
    to(drops.importButton(), TMPPage::TabImport);
    to(drops.settingsButton(), TMPPage::tabConfig);
    to(import.searchButton(), TMPPage::tabImportPublic);
    to(messages.deleteButton(), TMPPage::tabDelDrop);
    // Back from the delete page is back to the drop's messages; from any other page to the drop list.
    to(ui->tabDelDrop->backButton(), TMPPage::tabMessages);
    for (const TMPWindowPage* page :
         std::initializer_list<const TMPWindowPage*>{ui->tabMessages, ui->tabNewDrop, ui->tabConfig,
                                                     ui->tabExport, ui->TabImport, ui->tabImportPublic})
        to(page->backButton(), TMPPage::tabDrops);
    // Pages whose preparation asks the session, and lists and choosers that start operations.
    FOperationControls.insert(
        FOperationControls.end(),
        std::initializer_list<QWidget*>{drops.shareButton(), drops.settingsButton(), messages.deleteButton(),
                                        drops.list(), ui->tabExport->dropChooser(),
                                        ui->tabConfig->styleChooser(), ui->tabImportPublic->list()});

    bindClick(ui->tabRegister->registerButton(), &TMain::btnRegisterClick);
    bindClick(ui->TabCredentials->enterButton(), &TMain::btnEnterPasswordClick);

    bindClick(drops.reloadButton(), &TMain::btnReloadDropsClick);
    connect(drops.list(), &QAbstractItemView::clicked, this,
            [this](const QModelIndex& _item) { guarded([&] { DropListItemClick(_item); }); });
    // Enter on the current row opens the drop, as a click does.
    connect(drops.list(), &QAbstractItemView::activated, this,
            [this](const QModelIndex& _item) { guarded([&] { DropListItemClick(_item); }); });
    bindClick(messages.sendButton(), &TMain::btnAddMessageClick);
    bindClick(messages.reloadButton(), &TMain::btnReloadMsgClick);

    bindClick(ui->tabNewDrop->createButton(), &TMain::btnNewDropClick);
    handle(ui->tabExport, &TMPSharePage::dropChosen, &TMain::cbDropSelectChange);
    bindClick(ui->tabExport->copyButton(), &TMain::btnCopyDropExportClick);
    bindClick(ui->tabExport->inviteButton(), &TMain::btnCreateInviteClick);

    handle(&import, &TMPImportPage::coordinatesEdited, &TMain::memoImportChange);
    bindClick(import.pasteButton(), &TMain::btnPasteImportClick);
    bindClick(import.importButton(), &TMain::btnImportDropClick);
    bindClick(ui->tabImportPublic->searchButton(), &TMain::btnSearchClick);
    connect(ui->tabImportPublic, &TMPSearchPage::importAsked, this,
            [this](int _row) { guarded([&] { lbSearchResultImportBtnClick(_row); }); });

    bindClick(ui->tabDelDrop->deleteButton(), &TMain::btnDeleteDropExecuteClick);
    handle(ui->tabConfig, &TMPSettingsPage::authorEdited, &TMain::edtAuthorChange);
    handle(ui->tabConfig, &TMPSettingsPage::styleChosen, &TMain::cbStyleChange);
    bindClick(ui->tabConfig->saveButton(), &TMain::btnSaveConfigClick);
    handle(ui->tabConfig, &TMPSettingsPage::liveSettingChanged, &TMain::liveSettingChanged);
}

void TMain::showEvent(QShowEvent* _event) {
    QMainWindow::showEvent(_event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    guarded([&] { FormShow(); });
}

namespace {
// The version check's outcome with the stored settings the window applies first.
struct TVersion {
    TMPConfigTab config;
    TMPStartUpOutcome start;
};
} // namespace

void TMain::FormShow() {
    perform<TVersion>(
        TMPOperation::startUp,
        [](TMPSession& _s) {
            TVersion v;
            const TClientConfigPtr& config = _s.clientConfig();
            v.config.nick = config->UserNickName();
            v.config.mosspostHost = config->MosspostApiHost();
            v.config.rxApiHost = config->RXApiHost();
            v.config.uiStyle = config->UIStyle();
            v.start = _s.checkVersionFirst();
            return v;
        },
        [this](TVersion& _v) {
            applyConfigToUI(_v.config);
            if (_v.start.offline) {
                drawStartUp(_v.start);
                return;
            }
            const bool supported = _v.start.versionSupported;
            if (!supported)
                showMessage(MPText::kUnsupportedVersion, {}, TMPMessageBox::TIcon::Warning);
            perform<TMPStartUpOutcome>(
                TMPOperation::startUp, [](TMPSession& _s) { return _s.startUp(); },
                [this, supported](TMPStartUpOutcome& _start) {
                    drawStartUp(_start);
                    // The rest of start-up ran; the window closes once the event loop sees this.
                    if (!supported)
                        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                });
        });
}

void TMain::drawStartUp(const TMPStartUpOutcome& _start) {
    switchTab(_start.page);
    if (_start.reload)
        drawReload(*_start.reload);
    if (_start.statusText)
        lblStatClientUD->setText(qs(*_start.statusText));
    btnRetryConnect->setVisible(_start.offline);
    // A client that is known but not yet logged in keeps trying, backing off, and the status line follows.
    if (_start.page == TMPPage::tabDrops && !_start.offline)
        startLiveRefresh();
    if (_start.failure) {
        showFailure(_start.failure);
        return;
    }
    ui->tabMessages->scrollOnFirstPaint();
    FStartedUp = true;
}

void TMain::applyConfigToUI(const TMPConfigTab& _config) {
    ui->tabConfig->showStored(_config);
    ui->tabMessages->showAuthor(ui->tabConfig->author());
    applyStyle(_config.uiStyle);
}

void TMain::applyStyle(int _index) {
    if (!TMPStyle::exists(_index))
        return;
    const TMPStyle style = TMPStyle::load(_index);
    const TMPRowColours rows = TMPRowColours::fromStyle(style);
    setStyleSheet(style.sheet());
    for (TMPListView* list : {ui->tabDrops->list(), ui->tabMessages->list(), ui->tabImportPublic->list()})
        list->setRowColours(rows);
}

void TMain::showDrops(TMPDropSnapshot& _drops) {
    FCurrentDrop = _drops.current;
    FDrops->showDrops(std::move(_drops.drops));
}

void TMain::drawReload(const TMPReloadOutcome& _reload) {
    showFailure(_reload.failure);
}
