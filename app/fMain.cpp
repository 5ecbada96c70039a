#include "fMain.h"

#include "mpDropItem.h"
#include "mpExceptions.h"
#include "mpListUpdate.h"
#include "mpMessageBox.h"
#include "mpWaitCursor.h"
#include "ui_fMain.h"

#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabBar>
#include <algorithm>
#include <exception>

namespace {

constexpr int kStyleCount = 6;
// Where a drop-list row keeps its record, whether or not its view was made yet.
constexpr int kDropRole = Qt::UserRole + 1;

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
    // Offered when start-up could not reach the service: runs start-up again.
    btnRetryConnect = new QPushButton(QStringLiteral("Retry"), ui->statusMain);
    btnRetryConnect->setObjectName(QStringLiteral("btnRetryConnect"));
    btnRetryConnect->setVisible(false);
    ui->statusMain->addPermanentWidget(btnRetryConnect);
    bindClick(btnRetryConnect, &TMain::FormShow);
    ui->lbMessageList->viewport()->installEventFilter(this);
    ui->DropList->viewport()->installEventFilter(this);
    // Coordinates come in lines of 76 characters: in a fixed-width font that fits they form an even block.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(9);
    ui->memoExport->setFont(fixed);
    ui->memoImport->setFont(fixed);
    // Larger than the page's other texts, in pixels like the row views' fonts: in points they dwarfed it.
    for (QWidget* box :
         {static_cast<QWidget*>(ui->cbConfigCryptLocalFiles), static_cast<QWidget*>(ui->cbPasswordProtect)}) {
        QFont font = box->font();
        font.setPixelSize(18);
        box->setFont(font);
    }
    connect(ui->DropList->verticalScrollBar(), &QScrollBar::valueChanged, this, &TMain::showDropRowsInSight);
    connectHandlers();
    // FormCreate: the session loads the settings (or writes the defaults) and makes the service client.
    FSession = std::make_unique<TMPSession>();
    applyConfigToUI();
}

TMain::~TMain() {
    // The rows point at the session's records, which go before the child widgets do.
    ui->lbMessageList->viewport()->removeEventFilter(this);
    ui->DropList->viewport()->removeEventFilter(this);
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
        start = FSession->checkVersionFirst();
    }
    if (!start.offline) {
        if (!start.versionSupported) {
            showMessage(MPText::kUnsupportedVersion);
            // The rest of start-up still runs; the window closes once the event loop sees this.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        TMPWaitCursor wait;
        start = FSession->startUp();
    }
    FNewMsgImage = QIcon(QStringLiteral(":/icons/NewMsg.svg")).pixmap(48, 48);
    switchTab(start.page);
    if (start.reload)
        drawReload(*start.reload);
    if (start.statusText)
        lblStatClientUD->setText(qs(*start.statusText));
    btnRetryConnect->setVisible(start.offline);
    if (start.failure) {
        showFailure(start.failure);
        return;
    }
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
    auto* row = new QListWidgetItem(ui->DropList);
    row->setData(kDropRole, QVariant::fromValue(static_cast<void*>(&_drop)));
    row->setSizeHint(QSize(0, TMPDropItem::kRowHeight));
    // Long aliases are cut short in the row; the list shows the whole one on hover.
    row->setToolTip(QString::fromStdString(_drop.alias()));
    if (_withUpdate)
        showDropRowsInSight();
}

TMosspostBean* TMain::dropOfRow(const QListWidgetItem* _row) {
    return _row == nullptr ? nullptr : static_cast<TMosspostBean*>(_row->data(kDropRole).value<void*>());
}

// A row gets its view once it comes in sight: views of a long list would cost their memory up front.
void TMain::showDropRowsInSight() {
    QListWidget& list = *ui->DropList;
    const QModelIndex top = list.indexAt(QPoint(1, 1));
    const int first = top.isValid() ? top.row() : 0;
    // Before the first layout the viewport's height is no guide yet: the window's is.
    const int span = std::max(list.viewport()->height(), height()) / TMPDropItem::kRowHeight + 2;
    for (int i = first; i < std::min(list.count(), first + span); ++i) {
        QListWidgetItem* row = list.item(i);
        if (list.itemWidget(row) == nullptr)
            new TMPDropItem(row, *dropOfRow(row), FNewMsgImage);
    }
}

void TMain::redrawDropList() {
    {
        TMPListUpdate update(*ui->DropList);
        ui->DropList->clear();
        for (const auto& drop : FSession->curDropList())
            appendDropItem(*drop, false);
    }
    showDropRowsInSight();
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
        same = dropOfRow(ui->DropList->item(i)) == drops[static_cast<size_t>(i)].get();
    }
    if (!same)
        redrawDropList();
}

bool TMain::eventFilter(QObject* _watched, QEvent* _event) {
    if (_watched == ui->DropList->viewport() && _event->type() == QEvent::Resize)
        showDropRowsInSight();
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
