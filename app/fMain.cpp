#include "fMain.h"

#include "mpDropItem.h"
#include "mpDropListModel.h"
#include "mpDropSearchItem.h"
#include "mpDropSearchModel.h"
#include "mpEmptyState.h"
#include "mpErrorWords.h"
#include "mpExceptions.h"
#include "mpListView.h"
#include "mpMessageBox.h"
#include "mpMessageItem.h"
#include "mpMessageListModel.h"
#include "mpNotifier.h"
#include "mpQtText.h"
#include "mpStyle.h"
#include "ui_fMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include <exception>

namespace {

// Coordinates come in lines of 76 characters: in a fixed-width font that fits they form an even block.
// Coordinates come in lines of 76 characters: a fixed-width font makes them an even block, and it is never
// smaller than the desktop's own text.
void useFixedFont(QPlainTextEdit& _memo) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal desktop = QApplication::font().pointSizeF();
    if (desktop > 0)
        fixed.setPointSizeF(std::max(fixed.pointSizeF(), desktop));
    if (_memo.font() != fixed)
        _memo.setFont(fixed);
}

} // namespace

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
    // The fixed-width font is loaded when a page that shows coordinates first appears, not at start-up.
    connect(ui->mainTabControl, &QTabWidget::currentChanged, this, [this] {
        for (QPlainTextEdit* memo : {ui->memoExport, ui->memoImport})
            if (ui->mainTabControl->currentWidget()->isAncestorOf(memo))
                useFixedFont(*memo);
    });
    readableFonts();
    connectHandlers();
    bindClick(btnRetryConnect, &TMain::FormShow);
    makeShortcuts();
    nameControls();
    orderTabs();
    makeComposer();
    makeEmptyStates();
    makeMessageCopy();
    offerClientName();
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
    showLiveSettings();
    applyLiveSettings();
}

TMain::~TMain() {
    // The session ends on its thread first (a running write finishes).
    FWorker.reset();
    ui->lbMessageList->viewport()->removeEventFilter(this);
    ui->edtNewMessage->removeEventFilter(this);
    ui->edtInvPasswd->removeEventFilter(this);
    ui->lbDropSearchResult->removeEventFilter(this);
    ui->memoExport->removeEventFilter(this);
}

TMPSession& TMain::session() {
    TMPSession* s = FWorker->idleSession();
    if (!s)
        throw EMPException("The session is busy or was not started");
    return *s;
}

void TMain::makeLists() {
    FDrops = new TMPDropListModel(this);
    ui->DropList->setModel(FDrops);
    ui->DropList->setItemDelegate(
        new TMPDropItem(QIcon(QStringLiteral(":/icons/NewMsg.svg")).pixmap(48, 48), ui->DropList));
    ui->DropList->setUniformItemSizes(true);

    FMessages = new TMPMessageListModel(this);
    ui->lbMessageList->setModel(FMessages);
    ui->lbMessageList->setItemDelegate(new TMPMessageItem(ui->lbMessageList));
    ui->lbMessageList->setRowsFollowWidth(true);
    ui->lbMessageList->viewport()->installEventFilter(this);

    FSearchHits = new TMPDropSearchModel(this);
    ui->lbDropSearchResult->setModel(FSearchHits);
    auto* hits = new TMPDropSearchItem(QIcon(QStringLiteral(":/icons/Add.svg")), ui->lbDropSearchResult);
    ui->lbDropSearchResult->setItemDelegate(hits);
    ui->lbDropSearchResult->setUniformItemSizes(true);
    connect(hits, &TMPDropSearchItem::importClicked, this,
            [this](const QModelIndex& _hit) { guarded([&] { lbSearchResultImportBtnClick(_hit.row()); }); });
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
    connect(_button, &QAbstractButton::clicked, this,
            [this, _handler] { guarded([&] { (this->*_handler)(); }); });
}

bool TMain::arrived(TMPDropSnapshot& _drops, const std::exception_ptr& _error) {
    if (FCloseWhenIdle) {
        // Closing was asked for while the operation ran: nothing more is drawn or asked.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return false;
    }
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
    to(ui->btnGtoCreateDrop, TMPPage::tabNewDrop);
    to(ui->btnShareDrop, TMPPage::tabExport);
    to(ui->btnGotoImportDrop, TMPPage::TabImport);
    to(ui->SpeedButton1, TMPPage::tabConfig);
    to(ui->btnGotoSearch, TMPPage::tabImportPublic);
    to(ui->btnDeleteDrop, TMPPage::tabDelDrop);
    to(ui->btnCancelDelDrop, TMPPage::tabMessages);
    to(ui->btnCancelNewDrop, TMPPage::tabDrops);
    for (QAbstractButton* back : {ui->btnBachToSrop, ui->btnBackToMain, ui->btnbachtoDrop, ui->btnBack2Drop,
                                  ui->btnBackToDropsFromImportPublic})
        to(back, TMPPage::tabDrops);
    // Pages whose preparation asks the session, and lists and choosers that start operations.
    FOperationControls.insert(FOperationControls.end(),
                              {ui->btnShareDrop, ui->SpeedButton1, ui->btnDeleteDrop, ui->DropList,
                               ui->cbDropSelect, ui->cbStyle, ui->lbDropSearchResult});

    bindClick(ui->btnRegister, &TMain::btnRegisterClick);
    bindClick(ui->btnEnterPassword, &TMain::btnEnterPasswordClick);
    connect(ui->edtPassword, &QLineEdit::returnPressed, ui->btnEnterPassword, &QAbstractButton::click);
    connect(ui->edtRegNick, &QLineEdit::returnPressed, ui->btnRegister, &QAbstractButton::click);

    bindClick(ui->btnReloadDrops, &TMain::btnReloadDropsClick);
    connect(ui->DropList, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& _item) { guarded([&] { DropListItemClick(_item); }); });
    // Enter on the current row opens the drop, as a click does. A search hit imports on Enter only (see
    // eventFilter): a click imports by the row's button alone.
    connect(ui->DropList, &QAbstractItemView::activated, this,
            [this](const QModelIndex& _item) { guarded([&] { DropListItemClick(_item); }); });
    ui->lbDropSearchResult->installEventFilter(this);
    bindClick(ui->btnAddMessage, &TMain::btnAddMessageClick);
    bindClick(ui->btnReloadMsg, &TMain::btnReloadMsgClick);

    bindClick(ui->btnNewDrop, &TMain::btnNewDropClick);
    connect(ui->cbDropSelect, &QComboBox::activated, this,
            [this] { guarded([&] { cbDropSelectChange(); }); });
    bindClick(ui->btnCopyDropExport, &TMain::btnCopyDropExportClick);
    bindClick(ui->btnCreateInvite, &TMain::btnCreateInviteClick);

    connect(ui->memoImport, &QPlainTextEdit::textChanged, this,
            [this] { guarded([&] { memoImportChange(); }); });
    bindClick(ui->btnPasteImport, &TMain::btnPasteImportClick);
    bindClick(ui->btnImportDrop, &TMain::btnImportDropClick);
    bindClick(ui->btnSearch, &TMain::btnSearchClick);
    connect(ui->edtSearchPublicDrops, &QLineEdit::returnPressed, ui->btnSearch, &QAbstractButton::click);

    bindClick(ui->btnDeleteDropExecute, &TMain::btnDeleteDropExecuteClick);
    connect(ui->edtAuthor, &QLineEdit::textChanged, this, [this] { guarded([&] { edtAuthorChange(); }); });
    connect(ui->cbStyle, &QComboBox::currentIndexChanged, this,
            [this] { guarded([&] { cbStyleChange(); }); });
    connect(ui->cbPasswordProtect, &QCheckBox::toggled, this,
            [this] { guarded([&] { cbPasswordProtectChange(); }); });
    for (QLineEdit* pass : {ui->edtPassProt1, ui->edtPassProt2})
        connect(pass, &QLineEdit::textChanged, this, [this] { guarded([&] { edtPassProt1Change(); }); });
    bindClick(ui->btnSaveConfig, &TMain::btnSaveConfigClick);
    for (QComboBox* box : {ui->cbRefreshDrops, ui->cbRefreshOpenDrop})
        connect(box, &QComboBox::currentIndexChanged, this,
                [this] { guarded([&] { liveSettingChanged(); }); });
    connect(ui->cbNotify, &QCheckBox::toggled, this, [this] { guarded([&] { liveSettingChanged(); }); });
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
    firstMessageListPaint = true;
    FStartedUp = true;
}

void TMain::applyConfigToUI(const TMPConfigTab& _config) {
    ui->edtAuthor->setText(qs(_config.nick));
    ui->edtMosspostHost->setText(qs(_config.mosspostHost));
    ui->edtRXAPIHost->setText(qs(_config.rxApiHost));
    {
        // Showing the stored index is no choice of the user's: it must not rewrite the setting.
        QSignalBlocker quiet(ui->cbStyle);
        ui->cbStyle->setCurrentIndex(_config.uiStyle);
    }
    ui->lblNickAutor->setText(MPText::kWritingAs + ui->edtAuthor->text());
    applyStyle(_config.uiStyle);
}

void TMain::applyStyle(int _index) {
    if (!TMPStyle::exists(_index))
        return;
    const TMPStyle style = TMPStyle::load(_index);
    const TMPRowColours rows = TMPRowColours::fromStyle(style);
    setStyleSheet(style.sheet());
    for (TMPListView* list : {ui->DropList, ui->lbMessageList, ui->lbDropSearchResult})
        list->setRowColours(rows);
}

void TMain::showDrops(TMPDropSnapshot& _drops) {
    FCurrentDrop = _drops.current;
    FDrops->showDrops(std::move(_drops.drops));
}

void TMain::drawReload(const TMPReloadOutcome& _reload) {
    showFailure(_reload.failure);
}

bool TMain::eventFilter(QObject* _watched, QEvent* _event) {
    if (_watched == ui->edtNewMessage && _event->type() == QEvent::KeyPress &&
        composerKey(static_cast<QKeyEvent*>(_event)))
        return true;
    if (_watched == ui->lbDropSearchResult && _event->type() == QEvent::KeyPress &&
        enterOnHit(static_cast<QKeyEvent*>(_event)))
        return true;
    if (yieldsCopy(_watched, _event)) {
        _event->ignore();
        return true;
    }
    if (_watched == ui->lbMessageList->viewport() && _event->type() == QEvent::Paint)
        lbMessageListPaint();
    return QMainWindow::eventFilter(_watched, _event);
}
