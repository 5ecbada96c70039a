// What the session's page actions return: texts to show, the page to switch to, failures to show after
// redrawing.
#pragma once

#include "mpDrop.h"
#include "mpTexts.h"

#include "rules/DomainValues.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// Message and page of an action that ended without a failure.
struct TMPOutcome {
    std::string message;         // for the message box; empty: show nothing
    std::optional<TMPPage> page; // switchTab to it; none: the page stays
};

// The service answered, but with another code than the one that means done: it refused the request.
struct TMPRefusal {
    std::string code;   // the reply's "code", as sent
    std::string reason; // its "errorMsg", else its "message"; empty when it gave none
    std::string text;   // for the user: what was refused, the reason and the code, cut short
    std::string lead;   // what was refused, alone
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

// FormShow: checkVersionFirst, then startUp.
struct TMPStartUpOutcome {
    bool versionSupported = true; // false: show MPText::kUnsupportedVersion, end the program after start-up
    // The version request failed: show the failure, offer btnRetryConnect (it runs start-up again); page,
    // status and rows are those the local files give without the service.
    bool offline = false;
    TMPPage page = TMPPage::TabCredentials; // show it
    std::optional<std::string> statusText;  // into lblStatClientUD when set
    // Set whenever the drop list page was chosen: draw its rows from curDropList(). When the login failed the
    // list holds the stored drops as read, not refreshed.
    std::optional<TMPReloadOutcome> reload;
    TMPFailure failure; // the version request or the login failed: show it after drawing the rows
};

// btnRegister, btnEnterPassword.
struct TMPLoginOutcome : TMPOutcome {
    std::optional<std::string> statusText; // into lblStatClientUD when set
    // Set on success: draw the drop list rows from curDropList() (btnRegister reads the stored list without
    // refreshing it; btnEnterPassword reloads it).
    std::optional<TMPReloadOutcome> reload;
};

// loadMessages and what leads to it (openDrop, btnReloadMsg, btnAddMessage).
struct TMPMessagesOutcome : TMPOutcome {
    bool shown = false; // the messages of the current drop were fetched (false: gone and removed, or refused)
    // The service refused the read: message says why; the shown messages and the page stay.
    std::optional<TMPRefusal> refusal;
    TMessageList messages;                  // one bubble each, in this order; scroll to the last
    std::optional<TMPReloadOutcome> reload; // the drop was gone: the list was reloaded, redraw its rows
};

// btnAddMessage.
struct TMPPostOutcome : TMPOutcome {
    bool sent = false; // false: nothing was sent (no right to post, or empty text)
    // The service did not store the message: message says why; edtNewMessage keeps the text.
    std::optional<TMPRefusal> refusal;
    std::optional<TMPMessagesOutcome> reload; // stored: the messages reloaded; empty edtNewMessage
};

// btnReloadDrops: without removals update the markers of the rows [0, refreshed) from each drop's
// hasNewMsg(); after removals redraw the rows. message lists the removed aliases.
struct TMPMarkerOutcome : TMPOutcome {
    std::size_t refreshed = 0;
    std::vector<std::string> removedAliases; // gone at the service: removed from list and file
    TMPFailure failure;                      // the pass ended at this failure: show it
};

// refreshInBackground, readOpenDropInBackground: no message box and no page; the rows follow the snapshot.
struct TMPBackgroundOutcome {
    // The refresh could not reach the service (or it failed otherwise): nothing was saved; back off.
    TMPFailure failure;
    // Drops whose newest message date or count grew in this refresh and that now show the marker.
    std::vector<std::string> grownDropIDs;
    std::optional<std::string> openDropID; // readOpenDropInBackground: whose messages these are
    TMessageList messages;                 // its newest messages, in the order the service sends them
    std::string statusText;                // into lblStatClientUD: "Client: <name>:OFFLINE" after a failure
};

// btnSearch: the found drops are DropSearchResult().
struct TMPSearchOutcome : TMPOutcome {
    std::optional<TMPRefusal> refusal; // the service refused the search: message says why
};

// btnNewDrop.
struct TMPNewDropOutcome : TMPOutcome {
    TMosspostBean* drop = nullptr; // appended to curDropList() and saved: append its row
};

// prepareShareTab, cbDropSelectChange, btnCreateInvite.
struct TMPShareOutcome : TMPOutcome {
    std::vector<std::string> aliases; // prepareShareTab: cbDropSelect's items (empty list: an empty page)
    std::size_t chosen = 0;           // prepareShareTab: cbDropSelect's index
    bool inviteEnabled = false;       // pnlInvite's enabled state
    std::string exportText;           // memoExport: coordinates of the drop or the invite, or empty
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
    std::string text; // lblDelDrText
    // btnDeleteDropExecute's tag: delete at the service and locally, or locally only.
    std::int32_t tag = mosspost::rules::number(mosspost::rules::DeleteTag::LocallyOnly);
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
