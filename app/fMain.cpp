#include "fMain.h"

#include "mpDropItem.h"
#include "mpExceptions.h"
#include "mpListUpdate.h"
#include "mpMessageBox.h"
#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabBar>
#include <exception>

namespace {

constexpr int kStyleCount = 6;

QString qs(const std::string& _text) {
    return QString::fromStdString(_text);
}

} // namespace

TMain::TMain(TMPMessageBox& _messageBox, QWidget* _parent)
    : QMainWindow(_parent), ui(std::make_unique<Ui::TMain>()), FMessageBox(_messageBox) {
    ui->setupUi(this);
    ui->mainTabControl->tabBar()->hide();
    lblStatClientUD = new QLabel(QStringLiteral("NotRegistered"), ui->statusMain);
    lblStatClientUD->setObjectName(QStringLiteral("lblStatClientUD"));
    ui->statusMain->addWidget(lblStatClientUD, 1);
    ui->lbMessageList->viewport()->installEventFilter(this);
    connectHandlers();
    // FormCreate: the session loads the settings (or writes the defaults) and makes the service client.
    FSession = std::make_unique<TMPSession>();
    applyConfigToUI();
}

TMain::~TMain() {
    // The rows point at the session's records, which go before the child widgets do.
    ui->lbMessageList->viewport()->removeEventFilter(this);
    ui->DropList->clear();
    ui->lbDropSearchResult->clear();
    ui->lbMessageList->clear();
}

void TMain::guarded(const std::function<void()>& _handler) {
    try {
        _handler();
    } catch (const std::exception& e) {
        checkDropRows();
        showMessage(e.what());
    } catch (...) {
        // Nothing may escape into the event loop, which would end the program.
        checkDropRows();
        showMessage("Unexpected error of an unknown kind");
    }
}

void TMain::bindClick(QAbstractButton* _button, void (TMain::*_handler)()) {
    connect(_button, &QAbstractButton::clicked, this,
            [this, _handler] { guarded([&] { (this->*_handler)(); }); });
}

void TMain::showMessage(const std::string& _text, const std::string& _details) {
    FMessageBox.show(this, qs(_text), qs(_details));
}

void TMain::showFailure(const TMPFailure& _failure) {
    if (_failure)
        showMessage(_failure.text());
}

void TMain::draw(const TMPOutcome& _outcome) {
    if (!_outcome.message.empty())
        showMessage(_outcome.message);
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
        break;
    case TMPPage::tabExport:
        prepareShareTab();
        break;
    case TMPPage::TabImport:
        clearImportTab();
        break;
    case TMPPage::tabDelDrop:
        prepareDeleteTab();
        break;
    default:
        break;
    }
    ui->mainTabControl->setCurrentIndex(static_cast<int>(_page));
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

    bindClick(ui->btnRegister, &TMain::btnRegisterClick);
    bindClick(ui->btnEnterPassword, &TMain::btnEnterPasswordClick);
    connect(ui->edtPassword, &QLineEdit::returnPressed, ui->btnEnterPassword, &QAbstractButton::click);
    connect(ui->edtRegNick, &QLineEdit::returnPressed, ui->btnRegister, &QAbstractButton::click);

    bindClick(ui->btnReloadDrops, &TMain::btnReloadDropsClick);
    connect(ui->DropList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* _item) { guarded([&] { DropListItemClick(_item); }); });
    bindClick(ui->btnAddMessage, &TMain::btnAddMessageClick);
    // The send button is the messages page's default button.
    connect(ui->edtNewMessage, &QLineEdit::returnPressed, ui->btnAddMessage, &QAbstractButton::click);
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
}

void TMain::showEvent(QShowEvent* _event) {
    QMainWindow::showEvent(_event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    guarded([&] { FormShow(); });
}

void TMain::FormShow() {
    TMPStartUpOutcome start;
    {
        TMPWaitCursor wait;
        start = FSession->startUp();
    }
    if (!start.versionSupported) {
        showMessage(MPText::kUnsupportedVersion);
        // The rest of start-up still runs; the window closes once the event loop sees this.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    FNewMsgImage = QIcon(QStringLiteral(":/icons/NewMsg.svg")).pixmap(48, 48);
    switchTab(start.page);
    if (start.reload)
        drawReload(*start.reload);
    if (start.failure) {
        showFailure(start.failure);
        return;
    }
    if (start.statusText)
        lblStatClientUD->setText(qs(*start.statusText));
    firstMessageListPaint = true;
    FStartedUp = true;
}

void TMain::applyConfigToUI() {
    const TClientConfigPtr& config = FSession->clientConfig();
    ui->edtAuthor->setText(qs(config->UserNickName()));
    ui->edtMosspostHost->setText(qs(config->MosspostApiHost()));
    ui->edtRXAPIHost->setText(qs(config->RXApiHost()));
    {
        // Showing the stored index is no choice of the user's: it must not rewrite the setting.
        QSignalBlocker quiet(ui->cbStyle);
        ui->cbStyle->setCurrentIndex(config->UIStyle());
    }
    ui->lblNickAutor->setText(MPText::kWritingAs + ui->edtAuthor->text());
    applyStyle(config->UIStyle());
}

void TMain::applyStyle(int _index) {
    if (_index < 0 || _index >= kStyleCount)
        return;
    QFile sheet(QStringLiteral(":/styles/%1.qss").arg(_index));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EMPIOException("The UI style " + std::to_string(_index) + " is missing from the program");
    setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void TMain::appendDropItem(TMosspostBean& _drop, bool _withUpdate) {
    if (_withUpdate)
        ui->DropList->setUpdatesEnabled(false);
    const auto updated = qScopeGuard([&] {
        if (_withUpdate)
            ui->DropList->setUpdatesEnabled(true);
    });
    auto* row = new QListWidgetItem(ui->DropList);
    auto* view = new TMPDropItem(row, _drop, FNewMsgImage);
    row->setSizeHint(QSize(0, view->height()));
}

void TMain::redrawDropList() {
    TMPListUpdate update(*ui->DropList);
    ui->DropList->clear();
    for (const auto& drop : FSession->curDropList())
        appendDropItem(*drop, false);
}

void TMain::drawReload(const TMPReloadOutcome& _reload) {
    // Also after a reload that ended early: the old rows point at released drops.
    redrawDropList();
    showFailure(_reload.failure);
}

void TMain::checkDropRows() {
    if (!FSession)
        return;
    const TDropList& drops = FSession->curDropList();
    bool same = ui->DropList->count() == static_cast<int>(drops.size());
    for (int i = 0; same && i < ui->DropList->count(); ++i) {
        const TMPDropItem* view = TMPDropItem::fromRow(ui->DropList->item(i));
        same = view && view->Drop() == drops[static_cast<size_t>(i)].get();
    }
    if (!same)
        redrawDropList();
}

bool TMain::eventFilter(QObject* _watched, QEvent* _event) {
    if (_watched == ui->lbMessageList->viewport()) {
        if (_event->type() == QEvent::Paint)
            lbMessageListPaint();
        // Bubbles are laid out for one width: a page shown for the first time or a resized window
        // gives the list another one.
        if (_event->type() == QEvent::Resize &&
            static_cast<QResizeEvent*>(_event)->oldSize().width() != ui->lbMessageList->viewport()->width())
            guarded([&] { fillMessageList(); });
    }
    return QMainWindow::eventFilter(_watched, _event);
}
