// The client's page logic without a toolkit or a terminal: the window and the command-line client both call
// it.
//
// One operation per page action, named after the window handler that calls it (btnRegisterClick calls
// btnRegister, and so on). Operations take what the page's controls hold and return an outcome: the exact
// user text to show in a message box (empty: none) and the page to switch to (none: stay). Failures that
// the page lets through to the application's message box are raised as EMPException and its subclasses;
// where the page must still act after a failure (start-up, the drop list reload), the outcome carries the
// failure instead, so the caller can redraw first and then show failureText().
#pragma once

#include "MosspostAPI.h"
#include "mpDrop.h"
#include "mpFileManager.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The pages of the window, by index of mainTabControl.
enum class TMPPage : std::int32_t {
    tabRegister = 0,
    tabDrops = 1,
    tabMessages = 2,
    tabNewDrop = 3,
    tabConfig = 4,
    tabExport = 5,
    TabImport = 6,
    tabImportPublic = 7,
    tabDelDrop = 8,
    TabItem1 = 9,
    TabCredentials = 10,
};

// The user texts of the pages, exactly as shown (typos included).
namespace MPText {
inline constexpr const char* kUnsupportedVersion =
    "This Client does not support the API Version of the Server. Please Update your Client to the current "
    "Version";
inline constexpr const char* kFillRegistration = "Please fill out your Client Alias and your Nick Name";
inline constexpr const char* kEnterPassword = "Please Enter a Password";
inline constexpr const char* kPasswordIncorrect = "Password incorrect";
inline constexpr const char* kDropGone =
    "This drop does not exist on the server (anymore)\n\rThe drop will be deleted from your drop list.";
inline constexpr const char* kNoAlias = "Bitte einen Alias f\xC3\xBCr den Drop vergeben";
inline constexpr const char* kErrorCreatingDrop = "Error creating drop";
inline constexpr const char* kNoInvitePermission =
    "You do not have the permission to invite others to this drop";
inline constexpr const char* kErrorCreatingInvite = "Error creating Invite";
inline constexpr const char* kErrorImportingInvite = "Error importing Invite";
inline constexpr const char* kInvalidImport = "Error importing Drop. Data is not valid";
inline constexpr const char* kDuplicateDrop = "You already have this Drop in your List";
inline constexpr const char* kErrorImportingSearch = "Error Importing Drop";
inline constexpr const char* kOwnerDelete =
    "You are the owner of this drop. If you proceed, this drop will be "
    "deleted from the server. Are you sure, you want to proceed?";
inline constexpr const char* kLocalDelete = "Are you sure, you want to delete this Drop from your drop list?";
inline constexpr const char* kFillAllFields = "please fill out all fields !";
inline constexpr const char* kPasswordsDiffer = "The Passwords are not identical please correct";
inline constexpr const char* kWritingAs = "writing as ";
} // namespace MPText

// Which password an operation asks for in its middle.
enum class TMPPasswordKind { LocalFiles, Invite };

// What the session asks the user while an operation runs. The window answers from its fields
// (edtImpPasswd), the command-line client from standard input, tests from a table.
class IMPPrompt {
public:
    virtual ~IMPPrompt() = default;
    // The password of _kind; raise to cancel the operation.
    virtual std::string askPassword(TMPPasswordKind _kind) = 0;
};

// Message and page of an action that ended without a failure.
struct TMPOutcome {
    std::string message;         // for the message box; empty: show nothing
    std::optional<TMPPage> page; // switchTab to it; none: the page stays
};

// A failure the caller shows after acting on the rest of the outcome; empty when none happened.
struct TMPFailure {
    std::exception_ptr error;
    explicit operator bool() const { return static_cast<bool>(error); }
    std::string text() const; // the exception's message
    void rethrow() const;     // raises it again when there is one
};

// reloadDropList: redraw the drop list rows from curDropList() in every case.
struct TMPReloadOutcome {
    // Set when the reload ended early (an error other than not found): curDropList() then holds the drops
    // read from the file, less those found gone so far; nothing was saved.
    TMPFailure failure;
    std::vector<std::string> removedAliases; // drops the service no longer knows, removed from list and file
};

// FormShow.
struct TMPStartUpOutcome {
    bool versionSupported = true; // false: show MPText::kUnsupportedVersion, end the program after start-up
    TMPPage page = TMPPage::TabCredentials; // show it; DropList rows come from curDropList()
    std::optional<std::string> statusText;  // into lblStatClientUD when set
    std::optional<TMPReloadOutcome> reload; // set when the drop list was reloaded: redraw its rows
    TMPFailure failure;                     // login failed after the page was chosen: show it
};

// btnRegister, btnEnterPassword.
struct TMPLoginOutcome : TMPOutcome {
    std::optional<std::string> statusText;  // into lblStatClientUD when set
    std::optional<TMPReloadOutcome> reload; // btnEnterPassword: the drop list was reloaded, redraw its rows
};

// loadMessages and what leads to it (openDrop, btnReloadMsg, btnAddMessage).
struct TMPMessagesOutcome : TMPOutcome {
    bool shown = false;    // the messages of the current drop were fetched (false: it was gone and removed)
    TMessageList messages; // one bubble each, in this order; scroll to the last
    std::optional<TMPReloadOutcome> reload; // the drop was gone: the list was reloaded, redraw its rows
};

// btnAddMessage.
struct TMPPostOutcome {
    bool sent = false;                        // false: nothing was sent (no right to post, or empty text)
    std::optional<TMPMessagesOutcome> reload; // after sending: the messages reloaded; empty edtNewMessage
};

// btnReloadDrops: update the markers of the rows [0, refreshed) from each drop's hasNewMsg().
struct TMPMarkerOutcome {
    std::size_t refreshed = 0;
    TMPFailure failure; // the pass ended at this failure: show it
};

// btnNewDrop.
struct TMPNewDropOutcome : TMPOutcome {
    TMosspostBean* drop = nullptr; // appended to curDropList() and saved: append its row
};

// prepareShareTab, cbDropSelectChange, btnCreateInvite.
struct TMPShareOutcome : TMPOutcome {
    std::vector<std::string>
        aliases;                // prepareShareTab: cbDropSelect's items (empty list: leave the page as is)
    std::size_t chosen = 0;     // prepareShareTab: cbDropSelect's index
    bool inviteEnabled = false; // pnlInvite's enabled state
    std::string exportText;     // memoExport: coordinates of the drop or the invite, or empty
};

// memoImportChange.
struct TMPImportInspection {
    bool importEnabled = false;   // btnImportDrop
    bool passwordEnabled = false; // pnlImpPasswd: the text is an invite
};

// btnImportDrop, lbSearchResultImportBtn.
struct TMPImportOutcome : TMPOutcome {
    TMosspostBean* drop = nullptr; // appended to curDropList() and saved: append its row
    std::string reason; // with MPText::kInvalidImport: what was wrong with the data (for a detail line)
};

// prepareDeleteTab.
struct TMPDeleteQuestion {
    std::string text;     // lblDelDrText
    std::int32_t tag = 2; // btnDeleteDropExecute's tag: 1 delete at the service and locally, 2 locally only
};

// btnDeleteDropExecute.
struct TMPDeleteOutcome : TMPOutcome {
    TMPReloadOutcome reload; // redraw the drop list rows
};

// prepareConfigTab: the settings page's fields. Empty both password edits and clear the edited mark.
struct TMPConfigTab {
    std::string nick;             // edtAuthor
    std::string mosspostHost;     // edtMosspostHost
    std::string rxApiHost;        // edtRXAPIHost
    std::int32_t uiStyle = 0;     // cbStyle's index
    bool cryptLocalFiles = false; // cbConfigCryptLocalFiles
    bool rxLocal = false;         // cbRxLocal (cbRxApi is its opposite)
    bool passwordProtect = false; // cbPasswordProtect (pnlPasswordProtect follows it)
};

// btnSaveConfig: what the settings page's controls hold.
struct TMPConfigForm {
    std::string nick, mosspostHost, rxApiHost;
    bool cryptLocalFiles = false;
    bool passwordProtect = false;
    std::string password1, password2; // edtPassProt1, edtPassProt2
    bool passwordEdited = false;      // edtPassProt1's tag is 1
};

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
    // The last search's records; the search rows point into it and are cleared whenever it is replaced.
    const TDropList& DropSearchResult() const { return FDropSearchResult; }
    // The service client's current drop: none or a member of curDropList().
    TMosspostBean* currentDrop() const { return FAPI->currentDrop(); }
    // Makes curDropList()[_index] current; raises EMPException for an index outside the list.
    void setCurrentDrop(std::size_t _index);
    // "Client: <name or NOT REGISTERED>:<Logged in to <base address> or OFFLINE>".
    std::string getStatusText() const;

    // --- start-up and the registration and password pages ---

    // FormShow: version check, then the first page by the stored state, then login and reloadDropList
    // when the drop list is shown. A failing version request raises (page 10 stays).
    TMPStartUpOutcome startUp();
    // btnRegisterClick: MPText::kFillRegistration when a field is empty; else saves the nick, registers,
    // stores the identity, logs in, status text, page 1 (the drop list is not reloaded). Service failures
    // raise.
    TMPLoginOutcome btnRegister(const std::string& _clientName, const std::string& _nick);
    // btnEnterPasswordClick: kEnterPassword / kPasswordIncorrect (page stays); else hands the identity to the
    // service client, logs in (a failure raises), reloads the drop list, status text, page 1.
    TMPLoginOutcome btnEnterPassword(const std::string& _password);
    // For callers without a password page: asks the local files' password when they need one and unlocks
    // them (btnEnterPassword's checks, no login). Raises EMPException with the page's text when refused.
    void unlockIfNeeded(IMPPrompt& _prompt);
    // The version check alone; true when the service speaks this client's API.
    bool checkAPIVersion();
    // The stored identity handed to the service client, then loginClient's answer; raises EMPException when
    // no identity is stored.
    bool loginStoredClient();

    // --- drop list and messages pages ---

    // reloadDropList: re-reads the file, refreshes every drop (last to first), removes those the service no
    // longer knows, saves, current drop = first or none. Ending early keeps the read list and saves nothing.
    TMPReloadOutcome reloadDropList();
    // btnReloadDropsClick: refreshes every drop first to last without re-reading or saving.
    TMPMarkerOutcome btnReloadDrops();
    // DropListItemClick: makes curDropList()[_index] current, then loadMessages. When shown, hide the row's
    // marker and switch to page 2 (outcome.page says so).
    TMPMessagesOutcome openDrop(std::size_t _index);
    // loadMessages / btnReloadMsgClick: up to 25 messages of the current drop; marks them read and saves the
    // list. A drop the service no longer knows: MPText::kDropGone, removed, list reloaded, page 1.
    TMPMessagesOutcome loadMessages();
    // prepareMessagesTab: btnAddMessage's enabled state.
    bool canAddMessages();
    // btnAddMessageClick: nothing when the drop forbids posting or the text is empty; else posts as _author
    // and reloads the messages. A failing post raises (keep the edit's text).
    TMPPostOutcome btnAddMessage(const std::string& _author, const std::string& _text);
    // Posts into the current drop without reloading; false when the service did not store it.
    bool postMessage(const std::string& _author, const std::string& _text);

    // --- new drop and share pages ---

    // btnNewDropClick: MPText::kNoAlias, kErrorCreatingDrop; type 4 gets a new comKey. Appends, saves,
    // page 1.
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
    // kDuplicateDrop (page 1); null coordinates do nothing. Success appends, saves, page 1.
    TMPImportOutcome btnImportDrop(const std::string& _text, IMPPrompt& _prompt);
    // btnSearchClick: _typeIndex of cbPublicDropTypes (0 all, 1 bulletins, 2 displays). The old result is
    // released first (clear its rows before calling); a failing search raises and leaves it empty.
    const TDropList& btnSearch(std::int32_t _typeIndex, const std::string& _text);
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
    // btnSaveConfigClick: kFillAllFields, kPasswordsDiffer; else stores the settings, makes a new key when a
    // password was typed, switches the files' form when asked, page 1.
    TMPOutcome btnSaveConfig(const TMPConfigForm& _form);

private:
    TMosspostBean& dropAt(std::size_t _index);
    TMosspostBean& requireCurrentDrop();
    void ensureDropList();
    void replaceDropList(TDropList _list);
    bool hasDrop(const std::string& _dropID) const;
    void removeDrop(const TMosspostBean* _drop);
    void pointAtFirstDrop();
    TMosspostBean* appendAndSave(std::unique_ptr<TMosspostBean> _drop);
    std::string tryPassword(const std::string& _password);
    std::string newCommunicationKey();
    TMPShareOutcome shareView(std::size_t _dropIndex, bool _complain);
    std::unique_ptr<TMosspostBean> redeemInvite(std::int32_t _invID, const std::string& _password);
    static TMPImportOutcome invalidImport(const std::exception& _e, TMPImportOutcome& _o);
    TMPImportOutcome adopt(std::unique_ptr<TMosspostBean> _record, TMPImportOutcome& _o);

    std::unique_ptr<TMPFileManager> FFileManager;
    std::unique_ptr<TMosspostAPI> FAPI;
    TDropList FDropList;
    TDropList FDropSearchResult;
    bool FDropListLoaded = false;
};
