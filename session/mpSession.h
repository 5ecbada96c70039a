// The client's page logic without a toolkit or a terminal: the window and the command-line client both call
// it.
//
// One operation per page action, named after the window handler that calls it (btnRegisterClick calls
// btnRegister, and so on). Operations take what the page's controls hold and return an outcome: the exact
// user text to show in a message box (empty: none) and the page to switch to (none: stay). Failures that
// the page lets through to the application's message box are raised as EMPException and its subclasses;
// where the page must still act after a failure (start-up, the drop list reload), the outcome carries the
// failure instead (TMPFailure), so the caller can redraw first and then show its text().
#pragma once

#include "MosspostAPI.h"
#include "mpDrop.h"
#include "mpExceptions.h"
#include "mpFileManager.h"
#include "mpOutcomes.h"
#include "mpPrompt.h"
#include "mpTexts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Told how far an operation over many drops has come: _done of _total.
using TMPProgress = std::function<void(std::size_t _done, std::size_t _total)>;

class TMPSession {
public:
    // FormCreate: makes the file manager (loading or writing the settings) and the service client over them.
    TMPSession();
    ~TMPSession();
    TMPSession(const TMPSession&) = delete;
    TMPSession& operator=(const TMPSession&) = delete;

    TMPFileManager& FileManager() { return *FFileManager; }
    TMosspostAPI& api() { return *FAPI; }
    // The settings record (applyConfigToUI reads nick, hosts and style from it).
    const TClientConfigPtr& clientConfig() { return FFileManager->clientConfig(); }
    // The user's drops; the drop list rows are always in this order.
    const TDropList& curDropList() const { return FDropList; }
    // curDropList() as stored, read from the file when this session has not read it yet; no service call
    // (the command-line client works from it; the window gets its list from startUp or reloadDropList).
    const TDropList& readDropList();
    // The last search's records; the search rows point into it and are cleared whenever it is replaced.
    const TDropList& DropSearchResult() const { return FDropSearchResult; }
    // The service client's current drop: none or a member of curDropList().
    TMosspostBean* currentDrop() const { return FAPI->currentDrop(); }
    // Makes curDropList()[_index] current; raises EMPException for an index outside the list.
    void setCurrentDrop(std::size_t _index);
    // Where operations over every drop (the reloads) report their progress; none by default.
    void setProgress(TMPProgress _progress) { FProgress = std::move(_progress); }
    // "Client: <name or NOT REGISTERED>:<Logged in to <base address> or OFFLINE>".
    std::string getStatusText() const;

    // --- start-up and the registration and password pages ---

    // FormShow, first: the version check, before any other request. A failing request is carried (offline,
    // failure) with the page, status and rows the local files give; start-up stops there until
    // btnRetryConnect runs it again. Otherwise go on with startUp (also when the version is unsupported).
    TMPStartUpOutcome checkVersionFirst();
    // FormShow, after checkVersionFirst: the first page by the stored state, then login and reloadDropList
    // when the drop list is shown. A failing login is carried in the outcome, with the stored drops read
    // for the rows and the status "Client: <name>:OFFLINE".
    TMPStartUpOutcome startUp();
    // btnRegisterClick, first step: MPText::kFillRegistration when a field is empty; else the nick goes into
    // the settings record (edtAuthor shows it) before any request. The file is written by btnRegister.
    TMPOutcome takeRegistrationNick(const std::string& _clientName, const std::string& _nick);
    // btnRegisterClick: takeRegistrationNick, then registers, saves the settings, stores the identity, logs
    // in, status text, page 1 (the stored drop list is read, not refreshed). Service failures raise; then no
    // identity is stored and no file changed (the record keeps the nick).
    TMPLoginOutcome btnRegister(const std::string& _clientName, const std::string& _nick);
    // btnEnterPasswordClick: kEnterPassword / kPasswordIncorrect (page stays); else hands the identity to the
    // service client, logs in (a failure raises), reloads the drop list, status text, page 1. A reload that
    // ends early still goes to page 1 with the kept list; its failure is in outcome.reload.
    TMPLoginOutcome btnEnterPassword(const std::string& _password);
    // For callers without a password page: asks the local files' password when they need one and unlocks
    // them (btnEnterPassword's checks, no login). Raises EMPException with the page's text when refused.
    void unlockIfNeeded(IMPPrompt& _prompt);
    // The version check alone; true when the service speaks this client's API.
    bool checkAPIVersion();
    // The stored identity handed to the service client, then loginClient's answer; raises EMPException when
    // no identity is stored.
    bool loginStoredClient();
    // checkAPIVersion and loginStoredClient with their first requests at once (TMosspostAPI::
    // checkAPIVersionAndLogin); without a stored identity, the version check alone comes first, then the
    // failure.
    TMosspostAPI::TVersionAndLogin checkVersionAndLoginStoredClient();

    // --- drop list and messages pages ---

    // reloadDropList: re-reads the file, refreshes every drop (requests at once, replies read last to first),
    // removes those the service no longer knows, saves, current drop = first or none. Ending early keeps the
    // read list and saves nothing.
    TMPReloadOutcome reloadDropList();
    // btnReloadDropsClick: refreshes every drop (requests at once, replies read first to last) without
    // re-reading the file. Drops the service no longer knows are removed and the list saved; the outcome's
    // message lists them.
    TMPMarkerOutcome btnReloadDrops();
    // DropListItemClick: makes curDropList()[_index] current, then loadMessages. When shown, hide the row's
    // marker and switch to page 2 (outcome.page says so).
    TMPMessagesOutcome openDrop(std::size_t _index);
    // loadMessages / btnReloadMsgClick: up to 25 messages of the current drop; marks them read and saves the
    // list. A drop the service no longer knows: MPText::kDropGone, removed, list reloaded, page 1. A refused
    // read: outcome.refusal, nothing shown or saved.
    TMPMessagesOutcome loadMessages();
    // prepareMessagesTab: btnAddMessage's enabled state.
    bool canAddMessages();
    // btnAddMessageClick: nothing when the drop forbids posting or the text is empty; else posts as _author
    // and reloads the messages. A refusal comes in the outcome, a failing post raises: in both cases the
    // edit keeps its text.
    TMPPostOutcome btnAddMessage(const std::string& _author, const std::string& _text);
    // Posts into the current drop without reloading; the service's refusal, none when it stored the message.
    std::optional<TMPRefusal> sendMessage(const std::string& _author, const std::string& _text);

    // --- refreshes nobody asked for: no message box, no page, no read time, no removal ---

    // Every drop's marker. Drops the service refuses or no longer knows stay as they are (a refresh the
    // user asks for tells about them); the current drop stays; the list is saved only when a stored field
    // changed. A failure is carried in the outcome, never raised.
    TMPBackgroundOutcome refreshInBackground();
    // The current drop's newest messages, read as loadMessages reads them but not marked as read.
    TMPBackgroundOutcome readOpenDropInBackground();

    // --- new drop and share pages ---

    // btnNewDropClick: MPText::kNoAlias, kErrorCreatingDrop; type 4 gets a new comKey, proven by a round trip
    // before the drop is created at the service. Appends, saves, page 1. A failing key or save raises with
    // list, file and current drop as they were (a failing key before anything is sent).
    TMPNewDropOutcome btnNewDrop(const std::string& _alias, std::int32_t _ttl, std::int32_t _maxMsg,
                                 std::int32_t _type);
    // prepareShareTab: _selectedRow is DropList's selected row (none: 0). Select "Read only" and "5" days.
    TMPShareOutcome prepareShareTab(std::optional<std::size_t> _selectedRow);
    // cbDropSelectChange: coordinates of a public drop; a private one enables the invite form for role 3,
    // else MPText::kNoInvitePermission.
    TMPShareOutcome cbDropSelectChange(std::size_t _dropIndex);
    // btnCreateInviteClick: role = _permissionIndex + 1, validity _validDays * 24 hours; the invite's
    // coordinates or MPText::kErrorCreatingInvite.
    TMPShareOutcome btnCreateInvite(std::size_t _dropIndex, const std::string& _password,
                                    std::int32_t _permissionIndex, std::int32_t _validDays);

    // --- import and search pages ---

    // memoImportChange: which import controls the text enables.
    static TMPImportInspection memoImportChange(const std::string& _text);
    // btnImportDropClick: coordinates of a drop, or of an invite (its password asked from _prompt, then
    // redeemed and the drop fetched). Texts: kErrorImportingInvite, kInvalidImport (with reason),
    // kDuplicateDrop (page 1); null coordinates do nothing. Success appends, saves, page 1. When the prompt
    // raises (cancelled), that exception comes through and nothing was sent.
    TMPImportOutcome btnImportDrop(const std::string& _text, IMPPrompt& _prompt);
    // btnSearchClick: _typeIndex of cbPublicDropTypes (0 all, 1 bulletins, 2 displays). The old result is
    // released first (clear its rows before calling); the new one is DropSearchResult(). A failing search
    // raises and a refused one is in the outcome; both leave the result empty.
    TMPSearchOutcome btnSearch(std::int32_t _typeIndex, const std::string& _text);
    // lbSearchResultImportBtnClick: _record is the button's record (a member of DropSearchResult(), else
    // treated as none: kErrorImportingSearch); kDuplicateDrop; else a copy is appended and saved. Page 1.
    TMPImportOutcome lbSearchResultImportBtn(const TMosspostBean* _record);

    // --- delete and settings pages ---

    // prepareDeleteTab: asks the service whether the current drop may be deleted there (a failure raises:
    // the page does not change).
    TMPDeleteQuestion prepareDeleteTab();
    // btnDeleteDropExecuteClick: tag 1 deletes at the service first (a failure raises, the drop stays);
    // removes the current drop, saves, reloads the list, page 1.
    TMPDeleteOutcome btnDeleteDropExecute(std::int32_t _tag);
    // prepareConfigTab.
    TMPConfigTab prepareConfigTab();
    // cbStyleChange: the style index into the settings record (saved by the next btnSaveConfig).
    void cbStyleChange(std::int32_t _index);
    // btnSaveConfigClick: kFillAllFields, kPasswordsDiffer, and kProtectNeedsPassword / kPasswordEmptied
    // when protection is ticked but no password would protect the key; else stores the settings (protection
    // keeps the files encrypted), makes a new key when a password was typed, switches the files' form when
    // asked, page 1. Untouched empty fields keep an already protected key.
    TMPOutcome btnSaveConfig(const TMPConfigForm& _form);

private:
    TMosspostBean& dropAt(std::size_t _index);
    TMosspostBean& requireCurrentDrop();
    void ensureDropList();
    void replaceDropList(TDropList _list);
    bool hasDrop(const std::string& _dropID) const;
    void removeDrop(const TMosspostBean* _drop);
    void pointAtFirstDrop();
    std::vector<TMosspostBean*> dropPointers() const;
    std::vector<TRESTResult> fetchCounted(const std::vector<TMosspostBean*>& _drops);
    void report(std::size_t _done, std::size_t _total) const;
    TMosspostBean* appendAndSave(std::unique_ptr<TMosspostBean> _drop);
    std::string tryPassword(const std::string& _password);
    std::string newCommunicationKey();
    TMPShareOutcome shareView(std::size_t _dropIndex, bool _complain);
    std::optional<TMPRefusal> refusal(const char* _accepted, const char* _lead) const;
    void chooseFirstPage(TMPStartUpOutcome& _o);
    template <class F> TMPBackgroundOutcome inBackground(F _refresh);
    void readQuietly(TMosspostBean& _drop, const TRESTResult& _reply, std::int32_t _maxMsgRead,
                     TMessageList* _messages);
    const char* unprotectedKeyRefusal(const TMPConfigForm& _form);
    std::unique_ptr<TMosspostBean> redeemInvite(std::int32_t _invID, const std::string& _password);
    static TMPImportOutcome invalidImport(const std::exception& _e, TMPImportOutcome& _o);
    TMPImportOutcome adopt(std::unique_ptr<TMosspostBean> _record, TMPImportOutcome& _o);

    std::unique_ptr<TMPFileManager> FFileManager;
    std::unique_ptr<TMosspostAPI> FAPI;
    TDropList FDropList;
    TDropList FDropSearchResult;
    bool FDropListLoaded = false;
    TMPProgress FProgress;
};
