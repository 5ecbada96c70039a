// The window "Mosspost Messenger": eleven pages over one session; handlers read controls, call the session
// and draw its outcome.
#pragma once

#include "mpSession.h"

#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <memory>

namespace Ui {
class TMain;
}
class QAbstractButton;
class QLabel;
class QListWidgetItem;
class TMPMessageBox;

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // FormCreate: loads the settings (through the session), applies the stored style.
    explicit TMain(TMPMessageBox& _messageBox, QWidget* _parent = nullptr);
    ~TMain() override;

    TMPSession& session() { return *FSession; }
    // Runs the page's preparation, then shows the page; a failing preparation leaves the page as it was.
    void switchTab(TMPPage _page);
    // True once start-up got through to the end (the version check, first page, login and status line).
    bool startedUp() const { return FStartedUp; }

protected:
    void showEvent(QShowEvent* _event) override;
    bool eventFilter(QObject* _watched, QEvent* _event) override;

private:
    // Runs a handler; whatever it raises is shown in the message box and the window keeps running.
    void guarded(const std::function<void()>& _handler);
    void bindClick(QAbstractButton* _button, void (TMain::*_handler)());
    void showMessage(const std::string& _text, const std::string& _details = {});
    void showFailure(const TMPFailure& _failure);
    // Shows the outcome's message, then switches to its page.
    void draw(const TMPOutcome& _outcome);

    // Start-up and window state (fMain.cpp).
    void connectHandlers();
    void FormShow();
    void applyConfigToUI();
    void applyStyle(int _index);
    void appendDropItem(TMosspostBean& _drop, bool _withUpdate);
    void redrawDropList();
    void showDropRowsInSight();
    static TMosspostBean* dropOfRow(const QListWidgetItem* _row);
    void drawReload(const TMPReloadOutcome& _reload);
    // The drop rows point at the records of curDropList, in its order; redraws them when they do not.
    void checkDropRows();

    // Registration and password pages (fMainLogin.cpp).
    void btnRegisterClick();
    void btnEnterPasswordClick();
    void drawLogin(const TMPLoginOutcome& _outcome);

    // Drop list and messages pages (fMainDrops.cpp).
    void btnReloadDropsClick();
    void DropListItemClick(QListWidgetItem* _item);
    void prepareMessagesTab();
    void btnAddMessageClick();
    void btnReloadMsgClick();
    void drawMessages(TMPMessagesOutcome& _outcome);
    // One bubble row per shown message, as wide as the list is now.
    void fillMessageList();
    void lbMessageListPaint();

    // New drop and share pages (fMainShare.cpp).
    void btnNewDropClick();
    void prepareShareTab();
    void cbDropSelectChange();
    void btnCopyDropExportClick();
    void btnCreateInviteClick();
    void drawShare(const TMPShareOutcome& _outcome);

    // Import and search pages (fMainImport.cpp).
    void clearImportTab();
    void memoImportChange();
    void btnPasteImportClick();
    void btnImportDropClick();
    void btnSearchClick();
    void lbSearchResultImportBtnClick(QAbstractButton* _sender);
    void drawImport(const TMPImportOutcome& _outcome);

    // Delete and settings pages (fMainConfig.cpp).
    void prepareDeleteTab();
    void btnDeleteDropExecuteClick();
    void prepareConfigTab();
    void edtAuthorChange();
    void cbStyleChange();
    void cbPasswordProtectChange();
    void edtPassProt1Change();
    void btnSaveConfigClick();

    std::unique_ptr<Ui::TMain> ui;
    QLabel* lblStatClientUD;
    QAbstractButton* btnRetryConnect;
    TMPMessageBox& FMessageBox;
    std::unique_ptr<TMPSession> FSession;
    QPixmap FNewMsgImage;
    // The messages on the messages page, kept to lay them out again when the list changes its width.
    TMessageList FShownMessages;
    bool firstMessageListPaint = false;
    bool FShownOnce = false;
    bool FStartedUp = false;
};
