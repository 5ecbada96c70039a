#include "mpSession.h"

#include "kwCancel.h"
#include "mpCoordinates.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"

#include "rules/DomainValues.h"

#include <algorithm>
#include <cstdio>
#include <openssl/rand.h>

namespace {

constexpr std::int32_t kMessagesShown = 25;
constexpr std::int32_t kReadNoMessages = 0;
constexpr std::int32_t kReadDropOnly = -1;
namespace rules = mosspost::rules;
using rules::number;
// Types below are public and shared by coordinates.
constexpr std::int32_t kFirstPrivateType = number(rules::DropType::Private);
constexpr std::int32_t kSecureDropType = number(rules::DropType::PrivateSecure);
constexpr std::int32_t kPreferredCryptor = number(rules::CryptorKind::Preferred);
constexpr std::int32_t kTagDeleteAtService = number(rules::DeleteTag::AtService);
constexpr std::int32_t kTagRemoveLocally = number(rules::DeleteTag::LocallyOnly);
constexpr std::int32_t kFileModePlain = number(rules::FileMode::Plain);
constexpr std::int32_t kFileModeCrypted = number(rules::FileMode::Encrypted);

// A random GUID in its 36-character form, upper case, without braces.
std::string newGuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw EMPException("No random bytes for a drop identifier");
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

TMPOutcome say(const char* _text, std::optional<TMPPage> _page = std::nullopt) {
    return TMPOutcome{_text, _page};
}

// At most _max bytes of a text from the service, not cut inside a UTF-8 sequence.
std::string clip(const std::string& _text, std::size_t _max) {
    if (_text.size() <= _max)
        return _text;
    std::size_t end = _max;
    while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80)
        --end;
    return _text.substr(0, end) + "...";
}

} // namespace

TMPSession::TMPSession()
    : FFileManager(std::make_unique<TMPFileManager>()),
      FAPI(std::make_unique<TMosspostAPI>(FFileManager->clientConfig())) {}

TMPSession::~TMPSession() = default;

const TDropList& TMPSession::readDropList() {
    ensureDropList();
    return FDropList;
}

void TMPSession::setCurrentDrop(std::size_t _index) {
    FAPI->setCurrentDrop(&dropAt(_index));
}

std::string TMPSession::getStatusText() const {
    const auto& c = FAPI->DropClient();
    std::string who = c ? c->name() : "NOT REGISTERED";
    std::string link =
        c && c->isLoggedIn() ? "Logged in to " + TKWAPIBase::shownURL(FAPI->BaseURL()) : "OFFLINE";
    return "Client: " + who + ":" + link;
}

// --- drop list housekeeping ---

TMosspostBean& TMPSession::dropAt(std::size_t _index) {
    ensureDropList();
    if (_index >= FDropList.size())
        throw EMPException("There is no drop number " + std::to_string(_index + 1) + " in your drop list");
    return *FDropList[_index];
}

TMosspostBean& TMPSession::requireCurrentDrop() {
    TMosspostBean* d = currentDrop();
    if (!d)
        throw EMPException("No drop is chosen");
    return *d;
}

void TMPSession::ensureDropList() {
    if (FDropListLoaded)
        return;
    replaceDropList(FFileManager->loadDropList());
}

void TMPSession::replaceDropList(TDropList _list) {
    FAPI->setCurrentDrop(nullptr);
    // The plain texts of a drop that left the list are not kept.
    for (const auto& old : FDropList)
        if (std::none_of(_list.begin(), _list.end(),
                         [&](const auto& d) { return d->dropID() == old->dropID(); }))
            FAPI->plainCache().forgetDrop(old->dropID());
    FDropList = std::move(_list);
    FDropListLoaded = true;
}

bool TMPSession::hasDrop(const std::string& _dropID) const {
    return std::any_of(FDropList.begin(), FDropList.end(),
                       [&](const auto& d) { return d->dropID() == _dropID; });
}

void TMPSession::removeDrop(const TMosspostBean* _drop) {
    if (currentDrop() == _drop)
        FAPI->setCurrentDrop(nullptr);
    FAPI->plainCache().forgetDrop(_drop->dropID());
    std::erase_if(FDropList, [&](const auto& d) { return d.get() == _drop; });
}

std::vector<TMosspostBean*> TMPSession::dropPointers() const {
    std::vector<TMosspostBean*> drops;
    drops.reserve(FDropList.size());
    for (const auto& d : FDropList)
        drops.push_back(d.get());
    return drops;
}

void TMPSession::report(std::size_t _done, std::size_t _total) const {
    if (FProgress)
        FProgress(_done, _total);
}

// The progress of a refresh counts replies as they arrive; reading them afterwards takes no time.
std::vector<TRESTResult> TMPSession::fetchCounted(const std::vector<TMosspostBean*>& _drops) {
    FAPI->setProgress([this](std::size_t _done, std::size_t _total) { report(_done, _total); });
    struct TUnset {
        TMosspostAPI& api;
        ~TUnset() { api.setProgress(nullptr); }
    } unset{*FAPI};
    return FAPI->fetchDrops(_drops, kReadNoMessages);
}

void TMPSession::pointAtFirstDrop() {
    FAPI->setCurrentDrop(FDropList.empty() ? nullptr : FDropList.front().get());
}

// Appends and saves; a failed save takes the drop out again, so list, file and rows stay in step.
TMosspostBean* TMPSession::appendAndSave(std::unique_ptr<TMosspostBean> _drop) {
    TCancelScope::beginWrite();
    TMosspostBean* added = _drop.get();
    FDropList.push_back(std::move(_drop));
    try {
        FFileManager->saveDropList(FDropList);
    } catch (...) {
        removeDrop(added);
        throw;
    }
    return added;
}

// --- start-up, registration, password ---

bool TMPSession::checkAPIVersion() {
    return FAPI->checkAPIVersion();
}

TMPStartUpOutcome TMPSession::checkVersionFirst() {
    TMPStartUpOutcome o;
    try {
        o.versionSupported = FAPI->checkAPIVersion();
        return o;
    } catch (...) {
        o.failure.error = std::current_exception();
    }
    // Without the service the user still sees what the local files hold; no login is tried.
    o.offline = true;
    chooseFirstPage(o);
    if (o.page == TMPPage::tabDrops)
        o.reload.emplace();
    o.statusText = getStatusText();
    return o;
}

void TMPSession::chooseFirstPage(TMPStartUpOutcome& _o) {
    if (!FFileManager->clientFileExists()) {
        _o.page = TMPPage::tabRegister;
    } else if (FFileManager->needKeyPass()) {
        _o.page = TMPPage::TabCredentials;
    } else {
        _o.page = TMPPage::tabDrops;
        FAPI->SetDropClient(FFileManager->mpClient());
        // The stored drops are shown even when the service cannot be reached.
        ensureDropList();
    }
}

TMPStartUpOutcome TMPSession::startUp() {
    TMPStartUpOutcome o;
    chooseFirstPage(o);
    if (o.page == TMPPage::tabDrops) {
        try {
            FAPI->loginClient();
            o.reload = reloadDropList();
        } catch (...) {
            o.failure.error = std::current_exception();
            o.reload.emplace();
        }
    }
    // After a failed login the identity is known, the link is not: "Client: <name>:OFFLINE".
    o.statusText = getStatusText();
    return o;
}

TMPOutcome TMPSession::takeRegistrationNick(const std::string& _clientName, const std::string& _nick) {
    if (_clientName.empty() || _nick.empty())
        return say(MPText::kFillRegistration);
    FFileManager->clientConfig()->setUserNickName(_nick);
    return {};
}

TMPLoginOutcome TMPSession::btnRegister(const std::string& _clientName, const std::string& _nick) {
    TMPLoginOutcome o;
    static_cast<TMPOutcome&>(o) = takeRegistrationNick(_clientName, _nick);
    if (!o.message.empty())
        return o;
    const TClientConfigPtr& config = FFileManager->clientConfig();
    FAPI->setClientConf(config);
    // A registration that gives no usable identity raises here, before any file is written.
    TMosspostClientPtr client = FAPI->registerNewClient(_clientName);
    FFileManager->saveClientConfig();
    client->initCryptFactory(config);
    FFileManager->setMpClient(client);
    FAPI->loginClient();
    // Not refreshed here; read so that the rows and later saves include drops already stored.
    ensureDropList();
    o.reload.emplace();
    o.statusText = getStatusText();
    o.page = TMPPage::tabDrops;
    return o;
}

std::string TMPSession::tryPassword(const std::string& _password) {
    if (_password.empty())
        return MPText::kEnterPassword;
    try {
        FFileManager->setKeyassword(_password);
    } catch (const EMPAPI403Forbidden&) {
        // the cipher service refuses a wrong pass phrase; the key stays locked
    }
    return FFileManager->needKeyPass() ? MPText::kPasswordIncorrect : "";
}

TMPLoginOutcome TMPSession::btnEnterPassword(const std::string& _password) {
    TMPLoginOutcome o;
    o.message = tryPassword(_password);
    if (!o.message.empty())
        return o;
    FAPI->SetDropClient(FFileManager->mpClient());
    FAPI->loginClient();
    o.reload = reloadDropList();
    o.statusText = getStatusText();
    o.page = TMPPage::tabDrops;
    return o;
}

void TMPSession::unlockIfNeeded(IMPPrompt& _prompt) {
    if (!FFileManager->needKeyPass())
        return;
    std::string refusal = tryPassword(_prompt.askPassword(TMPPasswordKind::LocalFiles));
    if (!refusal.empty())
        throw EMPException(refusal);
}

bool TMPSession::loginStoredClient() {
    TMosspostClientPtr client = FFileManager->mpClient();
    if (!client)
        throw EMPException("No client identity is stored");
    FAPI->SetDropClient(client);
    return FAPI->loginClient();
}

TMosspostAPI::TVersionAndLogin TMPSession::checkVersionAndLoginStoredClient() {
    TMosspostClientPtr client;
    std::exception_ptr noClient;
    try {
        client = FFileManager->mpClient();
        if (!client)
            throw EMPException("No client identity is stored");
    } catch (const EMPCancelled&) {
        throw;
    } catch (...) {
        noClient = std::current_exception();
    }
    if (noClient) {
        if (!FAPI->checkAPIVersion())
            return {};
        std::rethrow_exception(noClient);
    }
    FAPI->SetDropClient(client);
    return FAPI->checkAPIVersionAndLogin();
}

// --- drop list and messages ---

// The requests of a refresh go out at once, in the order of the pass one request at a time would take
// (last drop first), and the replies are read in that order, so removals, the drops refreshed and the
// failure that ends it are the same, also around a re-login.
TMPReloadOutcome TMPSession::reloadDropList() {
    TMPReloadOutcome o;
    try {
        replaceDropList(FFileManager->loadDropList());
        std::vector<TMosspostBean*> drops = dropPointers();
        std::reverse(drops.begin(), drops.end());
        const std::vector<TRESTResult> replies = fetchCounted(drops);
        for (std::size_t i = 0; i < drops.size(); ++i) {
            try {
                FAPI->readDrop(*drops[i], replies[i], kReadNoMessages);
            } catch (const EMPAPI404NotFound&) {
                o.removedAliases.push_back(drops[i]->alias());
                removeDrop(drops[i]);
            }
        }
        // A reload cancelled after its last request still saves nothing.
        TCancelScope::check();
        FFileManager->saveDropList(FDropList);
    } catch (...) {
        o.failure.error = std::current_exception();
    }
    pointAtFirstDrop();
    return o;
}

TMPMarkerOutcome TMPSession::btnReloadDrops() {
    TMPMarkerOutcome o;
    try {
        const std::vector<TMosspostBean*> drops = dropPointers();
        const std::vector<TRESTResult> replies = fetchCounted(drops);
        for (std::size_t i = 0; i < drops.size(); ++i) {
            try {
                FAPI->readDrop(*drops[i], replies[i], kReadNoMessages);
                ++o.refreshed;
            } catch (const EMPAPI404NotFound&) {
                o.removedAliases.push_back(drops[i]->alias());
                removeDrop(drops[i]);
            }
        }
    } catch (...) {
        o.failure.error = std::current_exception();
    }
    // A cancelled pass saves nothing; the next one finds the gone drops again.
    if (o.removedAliases.empty() || TCancelScope::raised())
        return o;
    // Also after a pass that ended early: the removed drops are out of the list already.
    FFileManager->saveDropList(FDropList);
    o.message = MPText::kDropsRemoved;
    for (const auto& alias : o.removedAliases)
        o.message += "\n" + alias;
    return o;
}

TMPMessagesOutcome TMPSession::openDrop(std::size_t _index) {
    setCurrentDrop(_index);
    TMPMessagesOutcome o = loadMessages();
    if (o.shown)
        o.page = TMPPage::tabMessages;
    return o;
}

TMPMessagesOutcome TMPSession::loadMessages() {
    TMosspostBean& drop = requireCurrentDrop();
    TMPMessagesOutcome o;
    try {
        o.messages = FAPI->getDrop(drop, kMessagesShown);
    } catch (const EMPAPI404NotFound&) {
        o.message = MPText::kDropGone;
        removeDrop(&drop);
        pointAtFirstDrop();
        FFileManager->saveDropList(FDropList);
        o.reload = reloadDropList();
        o.page = TMPPage::tabDrops;
        return o;
    }
    o.refusal = refusal("200", MPText::kReadRefused);
    if (o.refusal) {
        o.message = o.refusal->text;
        return o;
    }
    TCancelScope::check();
    if (!o.messages.empty())
        drop.showMessages();
    FFileManager->saveDropList(FDropList);
    o.shown = true;
    return o;
}

bool TMPSession::canAddMessages() {
    TMosspostBean* d = currentDrop();
    return d && d->permiss().canAddMessages();
}

TMPPostOutcome TMPSession::btnAddMessage(const std::string& _author, const std::string& _text) {
    TMPPostOutcome o;
    if (!canAddMessages() || _text.empty())
        return o;
    o.sent = true;
    o.refusal = sendMessage(_author, _text);
    if (o.refusal) {
        o.message = o.refusal->text;
        return o;
    }
    o.reload = loadMessages();
    return o;
}

std::optional<TMPRefusal> TMPSession::sendMessage(const std::string& _author, const std::string& _text) {
    requireCurrentDrop();
    FAPI->AddMessage(_author, _text, "", "");
    return refusal("201", MPText::kPostRefused);
}

// --- refreshes nobody asked for ---

namespace {

// The newest message's moment, comparable as text; empty when the drop has none.
std::string newestOf(const TMosspostBean& _drop) {
    const std::string& date = _drop.latestMsgDate();
    if (date.empty() || date == "NULL")
        return {};
    return date + " " + _drop.latestMsgTime();
}

bool grew(const TMosspostBean& _before, const TMosspostBean& _after) {
    return _after.hasNewMsg() &&
           (newestOf(_after) > newestOf(_before) || _after.MsgCount() > _before.MsgCount());
}

} // namespace

// Runs a refresh over copies' worth of before-state: tells which drops grew, saves only a changed stored
// field, leaves the current drop where it was, and carries a failure rather than raising it.
template <class F> TMPBackgroundOutcome TMPSession::inBackground(F _refresh) {
    TMPBackgroundOutcome o;
    TMosspostBean* current = currentDrop();
    std::vector<std::string> stored;
    TDropList before;
    for (const auto& d : FDropList) {
        stored.push_back(d->getAsJSONString());
        before.push_back(std::make_unique<TMosspostBean>(*d));
    }
    try {
        _refresh(o);
        bool changed = false;
        for (std::size_t i = 0; i < FDropList.size(); ++i) {
            changed = changed || FDropList[i]->getAsJSONString() != stored[i];
            if (grew(*before[i], *FDropList[i]))
                o.grownDropIDs.push_back(FDropList[i]->dropID());
        }
        TCancelScope::check();
        if (changed) {
            TCancelScope::beginWrite();
            FFileManager->saveDropList(FDropList);
        }
        o.statusText = getStatusText();
    } catch (const EMPCancelled&) {
        // A user's action stopped it: no failure of the link.
        o.failure.error = std::current_exception();
        o.statusText = getStatusText();
    } catch (...) {
        o.failure.error = std::current_exception();
        const auto& c = FAPI->DropClient();
        o.statusText = "Client: " + (c ? c->name() : std::string("NOT REGISTERED")) + ":OFFLINE";
    }
    FAPI->setCurrentDrop(current);
    return o;
}

// A drop the service refuses or no longer knows is left as it is: removing it or saying so is for a
// refresh the user asked for. Any other failure (the link, a broken reply) fails the refresh.
void TMPSession::readQuietly(TMosspostBean& _drop, const TRESTResult& _reply, std::int32_t _maxMsgRead,
                             TMessageList* _messages) {
    try {
        TMessageList read = FAPI->readDrop(_drop, _reply, _maxMsgRead);
        if (_messages && FAPI->lastReplyCode() == "200")
            *_messages = std::move(read);
    } catch (const EMPAPIClientError& e) {
        if (e.ErrorCode() == 401) // not even a fresh login was let in
            throw;
    }
}

TMPBackgroundOutcome TMPSession::refreshInBackground() {
    return inBackground([this](TMPBackgroundOutcome&) {
        const std::vector<TMosspostBean*> drops = dropPointers();
        const std::vector<TRESTResult> replies = FAPI->fetchDrops(drops, kReadNoMessages);
        for (std::size_t i = 0; i < drops.size(); ++i)
            readQuietly(*drops[i], replies[i], kReadNoMessages, nullptr);
    });
}

TMPBackgroundOutcome TMPSession::readOpenDropInBackground() {
    return inBackground([this](TMPBackgroundOutcome& _o) {
        TMosspostBean* drop = currentDrop();
        if (!drop)
            return;
        const std::vector<TRESTResult> replies = FAPI->fetchDrops({drop}, kMessagesShown);
        readQuietly(*drop, replies.front(), kMessagesShown, &_o.messages);
        _o.openDropID = drop->dropID();
    });
}

// The service's words are shown cut short: a hostile reply must not fill the screen.
std::optional<TMPRefusal> TMPSession::refusal(const char* _accepted, const char* _lead) const {
    if (FAPI->lastReplyCode() == _accepted)
        return std::nullopt;
    TMPRefusal r{FAPI->lastReplyCode(), FAPI->lastReplyReason(), _lead, _lead};
    if (!r.reason.empty())
        r.text += ": " + clip(r.reason, 200);
    r.text += " (reply code \"" + clip(r.code, 16) + "\")";
    return r;
}

// --- new drop and share ---

TMPNewDropOutcome TMPSession::btnNewDrop(const std::string& _alias, std::int32_t _ttl, std::int32_t _maxMsg,
                                         std::int32_t _type) {
    TMPNewDropOutcome o;
    if (_alias.empty()) {
        o.message = MPText::kNoAlias;
        return o;
    }
    ensureDropList();
    // The key is proven before the drop exists at the service: a drop whose key cannot work could never
    // be used, and only this client would ever hold that key.
    const std::string comKey = _type == kSecureDropType ? newCommunicationKey() : std::string();
    TMosspostBean* before = currentDrop();
    auto drop = FAPI->createDrop(newGuid(), _alias, _type, _ttl, _maxMsg, "", "");
    if (!drop) {
        o.message = MPText::kErrorCreatingDrop;
        return o;
    }
    // createDrop made the new record current; until it is in the list the old choice stands.
    FAPI->setCurrentDrop(before);
    drop->setComKey(comKey);
    o.drop = appendAndSave(std::move(drop));
    FAPI->setCurrentDrop(o.drop);
    o.page = TMPPage::tabDrops;
    return o;
}

std::string TMPSession::newCommunicationKey() {
    auto cryptor = FAPI->GetCryptorFactory().createEmptyCrpytor(kPreferredCryptor);
    if (!cryptor)
        throw EMPCryptException("No cipher is available for a secure drop's key");
    // The same check and round trip as a new key for the local files.
    try {
        cryptor->generateKey();
        cryptor->proveKey();
    } catch (const EMPException& e) {
        throw EMPCryptException(std::string("The cipher made no usable key for the secure drop (") +
                                e.what() + "); the drop was not created");
    }
    return cryptor->Key()->asKeyString();
}

TMPShareOutcome TMPSession::shareView(std::size_t _dropIndex, bool _complain) {
    TMPShareOutcome o;
    TMosspostBean& drop = dropAt(_dropIndex);
    if (drop.droptype() < kFirstPrivateType) {
        o.exportText = TDropCoordinates::write(drop);
        return o;
    }
    o.inviteEnabled = drop.permiss().canDeleteDrop();
    if (!o.inviteEnabled && _complain)
        o.message = MPText::kNoInvitePermission;
    return o;
}

TMPShareOutcome TMPSession::prepareShareTab(std::optional<std::size_t> _selectedRow) {
    ensureDropList();
    if (FDropList.empty())
        return {};
    std::size_t chosen = _selectedRow && *_selectedRow < FDropList.size() ? *_selectedRow : 0;
    TMPShareOutcome o = shareView(chosen, false);
    for (const auto& d : FDropList)
        o.aliases.push_back(d->alias());
    o.chosen = chosen;
    return o;
}

TMPShareOutcome TMPSession::cbDropSelectChange(std::size_t _dropIndex) {
    return shareView(_dropIndex, true);
}

TMPShareOutcome TMPSession::btnCreateInvite(std::size_t _dropIndex, const std::string& _password,
                                            std::int32_t _permissionIndex, std::int32_t _validDays) {
    TMosspostBean& drop = dropAt(_dropIndex);
    if (_permissionIndex < 0 || _permissionIndex > 2)
        throw EMPException("An invite grants one of three permissions");
    if (_validDays <= 0)
        throw EMPException("An invite must be valid for at least one day");
    TMPShareOutcome o;
    o.inviteEnabled = drop.permiss().canDeleteDrop();
    if (!o.inviteEnabled) {
        o.message = MPText::kNoInvitePermission;
        return o;
    }
    auto invite = FAPI->CreateInvite(drop, _password, _permissionIndex + 1, _validDays * 24);
    if (invite)
        o.exportText = TDropCoordinates::write(*invite);
    else
        o.message = MPText::kErrorCreatingInvite;
    return o;
}

// --- import and search ---

TMPImportInspection TMPSession::memoImportChange(const std::string& _text) {
    TMPImportInspection o;
    o.importEnabled = !_text.empty();
    if (o.importEnabled)
        o.passwordEnabled = TDropCoordinates::isInvite(TDropCoordinates::decode(_text));
    return o;
}

TMPImportOutcome TMPSession::btnImportDrop(const std::string& _text, IMPPrompt& _prompt) {
    ensureDropList();
    TMPImportOutcome o;
    TCoordinates c;
    try {
        c = TDropCoordinates::read(_text);
    } catch (const std::exception& e) {
        return invalidImport(e, o);
    }
    std::unique_ptr<TMosspostBean> record = std::move(c.drop);
    if (c.invite) {
        // Asked outside the data check: a cancelled password is no invalid data.
        std::string pass = _prompt.askPassword(TMPPasswordKind::Invite);
        TMosspostBean* before = currentDrop();
        try {
            record = redeemInvite(c.invite->invID(), pass);
        } catch (const std::exception& e) {
            FAPI->setCurrentDrop(before);
            return invalidImport(e, o);
        }
        // getDrop made the record current; it is not in the list yet.
        FAPI->setCurrentDrop(before);
        if (!record) {
            o.message = MPText::kErrorImportingInvite;
            return o;
        }
    }
    return adopt(std::move(record), o);
}

std::unique_ptr<TMosspostBean> TMPSession::redeemInvite(std::int32_t _invID, const std::string& _password) {
    auto accepted = FAPI->AcceptInvite(_password, _invID);
    if (!accepted)
        return nullptr;
    auto record = std::make_unique<TMosspostBean>(accepted->dropID(), "", 0, 0, 0, 0, "", "");
    record->setComKey(accepted->comKey());
    FAPI->getDrop(*record, kReadDropOnly);
    // The permissions derived from the zeros above give way to the role and type just fetched.
    record->reloadPermissions();
    return record;
}

TMPImportOutcome TMPSession::invalidImport(const std::exception& _e, TMPImportOutcome& _o) {
    _o.page.reset();
    _o.message = MPText::kInvalidImport;
    const auto* coords = dynamic_cast<const EMPInvalidCoordinates*>(&_e);
    _o.reason = coords && !coords->reason().empty() ? coords->reason() : _e.what();
    return std::move(_o);
}

TMPImportOutcome TMPSession::adopt(std::unique_ptr<TMosspostBean> _record, TMPImportOutcome& _o) {
    if (!_record)
        return std::move(_o);
    _o.page = TMPPage::tabDrops;
    if (hasDrop(_record->dropID())) {
        _o.message = MPText::kDuplicateDrop;
        return std::move(_o);
    }
    try {
        _o.drop = appendAndSave(std::move(_record));
    } catch (const std::exception& e) {
        return invalidImport(e, _o);
    }
    return std::move(_o);
}

TMPSearchOutcome TMPSession::btnSearch(std::int32_t _typeIndex, const std::string& _text) {
    FDropSearchResult.clear();
    const auto filter = rules::valueOf<rules::SearchFilter>(_typeIndex);
    const bool bulletins = rules::includesBulletins(filter);
    const bool displays = rules::includesDisplays(filter);
    TDropList found = FAPI->SearchPublicDrops(bulletins, displays, _text);
    TMPSearchOutcome o;
    o.refusal = refusal("200", MPText::kSearchRefused);
    if (o.refusal)
        o.message = o.refusal->text;
    else
        FDropSearchResult = std::move(found);
    return o;
}

TMPImportOutcome TMPSession::lbSearchResultImportBtn(const TMosspostBean* _record) {
    ensureDropList();
    TMPImportOutcome o;
    o.page = TMPPage::tabDrops;
    bool known = _record && std::any_of(FDropSearchResult.begin(), FDropSearchResult.end(),
                                        [&](const auto& d) { return d.get() == _record; });
    if (!known) {
        o.message = MPText::kErrorImportingSearch;
        return o;
    }
    if (hasDrop(_record->dropID())) {
        o.message = MPText::kDuplicateDrop;
        return o;
    }
    o.drop = appendAndSave(std::make_unique<TMosspostBean>(*_record));
    return o;
}

// --- delete and settings ---

TMPDeleteQuestion TMPSession::prepareDeleteTab() {
    TMosspostBean& drop = requireCurrentDrop();
    if (FAPI->canDeleteDrop(drop))
        return {MPText::kOwnerDelete, kTagDeleteAtService};
    return {MPText::kLocalDelete, kTagRemoveLocally};
}

TMPDeleteOutcome TMPSession::btnDeleteDropExecute(std::int32_t _tag) {
    if (_tag != kTagDeleteAtService && _tag != kTagRemoveLocally)
        throw EMPException("Unknown kind of removal " + std::to_string(_tag));
    TMosspostBean& drop = requireCurrentDrop();
    TCancelScope::beginWrite();
    if (_tag == kTagDeleteAtService)
        FAPI->deleteDrop(drop);
    removeDrop(&drop);
    pointAtFirstDrop();
    FFileManager->saveDropList(FDropList);
    TMPDeleteOutcome o;
    o.reload = reloadDropList();
    o.page = TMPPage::tabDrops;
    return o;
}

TMPConfigTab TMPSession::prepareConfigTab() {
    const TClientConfigPtr& config = FFileManager->clientConfig();
    const TAvailableCryptorList& kinds = FFileManager->CryptFactory().CryptorOptions();
    TMPConfigTab t;
    t.nick = config->UserNickName();
    t.mosspostHost = config->MosspostApiHost();
    t.rxApiHost = config->RXApiHost();
    t.uiStyle = config->UIStyle();
    t.cryptLocalFiles = config->ConfifFileMode() == kFileModeCrypted;
    t.rxLocal = kinds.contains(3) || kinds.contains(4);
    t.passwordProtect = FFileManager->isCryptedKey();
    return t;
}

void TMPSession::cbStyleChange(std::int32_t _index) {
    FFileManager->clientConfig()->setUIStyle(_index);
}

TMPOutcome TMPSession::btnSaveConfig(const TMPConfigForm& _form) {
    if (_form.nick.empty() || _form.mosspostHost.empty() || _form.rxApiHost.empty())
        return say(MPText::kFillAllFields);
    if (_form.passwordProtect && _form.password1 != _form.password2)
        return say(MPText::kPasswordsDiffer);
    if (const char* refused = unprotectedKeyRefusal(_form))
        return say(refused);
    TCancelScope::beginWrite();
    // A password protects the key of encrypted files: protection keeps them encrypted.
    const bool crypt = _form.cryptLocalFiles || _form.passwordProtect;
    const TClientConfigPtr& config = FFileManager->clientConfig();
    config->setUserNickName(_form.nick);
    config->setMosspostApiHost(_form.mosspostHost);
    config->setRXApiHost(_form.rxApiHost);
    config->setConfifFileMode(crypt ? kFileModeCrypted : kFileModePlain);

    bool newKey = _form.passwordProtect && _form.passwordEdited;
    if (newKey || !FFileManager->isCryptModeUpToDate()) {
        // Everything the files hold is read under the old key before a new key or form is chosen.
        ensureDropList();
        FFileManager->mpClient();
    }
    if (newKey) {
        FFileManager->setNewCryptorKey(_form.password1);
        FFileManager->saveClient();
        FFileManager->saveDropList(FDropList);
    }
    if (!FFileManager->isCryptModeUpToDate()) {
        FFileManager->switchCrpptMode(crypt);
        FFileManager->saveDropList(FDropList);
    }
    FFileManager->saveClientConfig();
    return say("", TMPPage::tabDrops);
}

// Protection ticked must end in a key under a password: refused when none would be made and the key is
// not protected yet, or when the user emptied the fields (an empty password makes an unprotected key).
const char* TMPSession::unprotectedKeyRefusal(const TMPConfigForm& _form) {
    if (!_form.passwordProtect)
        return nullptr;
    const bool protectedKey = FFileManager->isCryptedKey();
    if (_form.passwordEdited && _form.password1.empty())
        return protectedKey ? MPText::kPasswordEmptied : MPText::kProtectNeedsPassword;
    if (!_form.passwordEdited && !protectedKey)
        return MPText::kProtectNeedsPassword;
    return nullptr;
}
