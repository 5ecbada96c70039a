// The window "Mosspost Messenger": eleven pages (app/pages) over one session that lives on a worker thread;
// handlers read a page, post an operation and have the pages draw its outcome when it arrives.
#pragma once

#include "mpLiveSettings.h"
#include "mpMessageBox.h"
#include "mpRefreshScheduler.h"
#include "mpSessionWorker.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TMain;
}
class QAbstractButton;
class QAction;
class QLabel;
class QModelIndex;
class QSettings;
class QToolButton;
class TMPDropListModel;
class TMPDropSearchModel;
class TMPNotifier;
class TMPMessageListModel;
class TMPWindowPage;

class TMain : public QMainWindow {
    Q_OBJECT
public:
    // FormCreate: the window and its worker thread; the session is made there by start-up.
    explicit TMain(TMPMessageBox& _messageBox, QWidget* _parent = nullptr);
    ~TMain() override;

    // The session behind the window, for tests; only while no operation runs.
    TMPSession& session();
    // Runs the page's preparation, then shows the page; a failing preparation leaves the page as it was.
    // Preparations that ask the session show the page when their outcome arrives.
    void switchTab(TMPPage _page);
    // True once start-up got through to the end (the version check, first page, login and status line).
    bool startedUp() const { return FStartedUp; }
    // An operation runs on the worker.
    bool busy() const { return FWorker->busy(); }
    // Restores the size and place the window had in _store, and keeps them there when it closes.
    void rememberStateIn(std::unique_ptr<QSettings> _store);
    // The worker, for tests that watch which operations run.
    TMPSessionWorker& worker() { return *FWorker; }
    // Opens a drop as a click on its row does, after raising the window (a notification was clicked).
    void openDropById(const QString& _dropID);

signals:
    // A refresh the window ran by itself has ended (cancelled: a user's action stopped it).
    void refreshedByItself(bool _openDrop, bool _cancelled);

protected:
    void showEvent(QShowEvent* _event) override;
    void closeEvent(QCloseEvent* _event) override;

private:
    // Runs a handler; whatever it raises is shown in the message box and the window keeps running.
    void guarded(const std::function<void()>& _handler);
    // Posts _work to the session's thread and, when its outcome arrives, redraws the drop list from it and
    // runs _draw (or shows the failure; a cancel shows nothing). False while another operation runs.
    template <class T>
    bool perform(TMPOperation _op, std::function<T(TMPSession&)> _work, std::function<void(T&)> _draw) {
        return FWorker->run<T>(_op, std::move(_work), [this, _draw](TMPResult<T>& _r) {
            if (!arrived(_r.drops, _r.error))
                return;
            if (_r.value)
                guarded([&] { _draw(*_r.value); });
        });
    }
    // The common part of every outcome: the drop rows follow the snapshot, a failure is shown. False when
    // the window is closing and draws nothing more.
    bool arrived(TMPDropSnapshot& _drops, const std::exception_ptr& _error);
    void showError(const std::exception_ptr& _error);
    void operationStarted(TMPOperation _op);
    void operationProgressed(qulonglong _done, qulonglong _total);
    void operationFinished(TMPOperation _op);
    void cancelOperation();
    void showPage(TMPPage _page);
    // A button that starts an operation: its click runs _handler guarded, and it rests while one runs.
    void bindClick(QAbstractButton* _button, void (TMain::*_handler)());
    void showMessage(const std::string& _text, const std::string& _details, TMPMessageBox::TIcon _icon);
    static TMPMessageBox::TIcon iconOf(const std::string& _message);
    void showFailure(const TMPFailure& _failure);
    // Shows the outcome's message (a refusal's in plain words), then switches to its page.
    void draw(const TMPOutcome& _outcome, const std::optional<TMPRefusal>& _refusal = std::nullopt);

    // Keyboard and screen readers (fMainKeys.cpp).
    void makeShortcuts();
    void updateShortcuts();
    void shortcutReload();
    void shortcutNewDrop();
    void shortcutSearch();
    void shortcutImport();
    void shortcutSettings();
    void shortcutBack();
    void shortcutCopy();
    // The page shown, or none (the empty page).
    TMPWindowPage* currentPage() const;
    // Puts the focus where the user acts on the page just shown.
    void focusPage(TMPPage _page);
    void saveState();

    // Start-up and window state (fMain.cpp).
    // Connects _signal to _handler, which runs guarded.
    template <class Sender, class Signal>
    void handle(Sender* _sender, Signal _signal, void (TMain::*_handler)()) {
        connect(_sender, _signal, this, [this, _handler] { guarded([&] { (this->*_handler)(); }); });
    }
    void connectHandlers();
    void makeOperationSection();
    // The three lists: a model each over the outcomes' copies, painted by the row delegates.
    void makeLists();
    // Disables (or gives back) every control that would start an operation.
    void lockOperationControls(bool _lock);
    // Closing was asked for while an operation ran: the window closes now and draws nothing more.
    bool closingWhenIdle();
    void FormShow();
    void drawStartUp(const TMPStartUpOutcome& _start);
    void applyConfigToUI(const TMPConfigTab& _config);
    void applyStyle(int _index);
    // The drop rows follow the session's list: rows are added, removed or updated, not all drawn anew.
    void showDrops(TMPDropSnapshot& _drops);
    void drawReload(const TMPReloadOutcome& _reload);
    // "(N) Mosspost Messenger" while N drops show the new-message marker.
    void updateTitle();

    // Refreshing by itself and telling the desktop (fMainLive.cpp).
    void startLiveRefresh();
    void applyLiveSettings();
    void refreshDue(TMPOperation _op);
    void drawBackground(TMPOperation _op, TMPResult<TMPBackgroundOutcome>& _r);
    // New messages of the shown drop join its list at the bottom; a list scrolled to the bottom follows.
    void appendNewMessages(TMPBackgroundOutcome& _outcome);
    void notifyGrown(const std::vector<std::string>& _dropIDs);
    // The row of DropList that shows the drop, or -1.
    int rowOfDrop(const std::string& _dropID) const;
    void liveSettingChanged();

    // Registration and password pages (fMainLogin.cpp).
    void btnRegisterClick();
    void btnEnterPasswordClick();
    void drawLogin(const TMPLoginOutcome& _outcome);

    // Drop list and messages pages (fMainDrops.cpp).
    void btnReloadDropsClick();
    void DropListItemClick(const QModelIndex& _item);
    void prepareMessagesTab();
    void btnAddMessageClick();
    void btnReloadMsgClick();
    void drawMessages(TMPMessagesOutcome& _outcome);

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
    // _row is the clicked hit's row, which is its place in the session's last search result.
    void lbSearchResultImportBtnClick(int _row);
    void drawSearch(TDropList& _found);
    void drawImport(const TMPImportOutcome& _outcome);

    // Delete and settings pages (fMainConfig.cpp).
    void prepareDeleteTab();
    void btnDeleteDropExecuteClick();
    void prepareConfigTab();
    void edtAuthorChange();
    void cbStyleChange();
    void btnSaveConfigClick();

    std::unique_ptr<Ui::TMain> ui;
    QLabel* lblStatClientUD;
    QAbstractButton* btnRetryConnect;
    // The status bar's second section while an operation runs: what it does, and its Cancel button.
    QWidget* pnlOperation;
    QLabel* lblOperation;
    QToolButton* btnCancelOperation;
    QAction* actReload = nullptr;
    QAction* actNewDrop = nullptr;
    QAction* actSearch = nullptr;
    QAction* actImport = nullptr;
    QAction* actSettings = nullptr;
    QAction* actBack = nullptr;
    QAction* actCopy = nullptr;
    // The control that had the focus when the running operation began.
    QPointer<QWidget> FFocusBefore;
    std::unique_ptr<QSettings> FStateStore;
    TMPMessageBox& FMessageBox;
    std::unique_ptr<TMPSessionWorker> FWorker;
    TMPRefreshScheduler* FRefresh;
    TMPNotifier* FNotifier;
    TMPLiveSettings FLive;
    // The controls that start operations, and whether each was enabled when the running one began.
    std::vector<QWidget*> FOperationControls;
    std::vector<bool> FWasEnabled;
    // The rows of DropList, lbMessageList and lbDropSearchResult (owned by the window).
    TMPDropListModel* FDrops;
    TMPMessageListModel* FMessages;
    TMPDropSearchModel* FSearchHits;
    std::optional<std::size_t> FCurrentDrop;
    bool FShownOnce = false;
    bool FStartedUp = false;
    // Closing waits for the running operation (cancelled when it can be), then closes.
    bool FCloseWhenIdle = false;
};
