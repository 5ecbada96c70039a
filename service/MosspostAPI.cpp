/*
 * Client of the Mosspost REST service: each operation builds a request through newRequest, which
 * adds the client id and dsToken headers when asked, runs it through the base class and reads the
 * reply. Replies are checked against the rules limits before anything is kept, and a drop is read
 * into a copy that replaces it only when the whole reply is sound. Registration and login are
 * multi-step exchanges that fill fDropClient and its token. fcurrentDrop, set by createDrop,
 * getDrop, readDrop and CreateInvite, is the drop AddMessage posts to. fLastReplyCode and
 * fLastReplyReason keep a refused reply's code and text.
 */
#include "MosspostAPI.h"

#include "genericCrypt.h"
#include "kwCancel.h"
#include "kwJSON.h"
#include "kwUtf8.h"
#include "mpBeans.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"

#include "rules/DomainValues.h"
#include "rules/Limits.h"

#include <algorithm>

namespace {
using Method = TRESTRequest::Method;
namespace rules = mosspost::rules;
using rules::CryptorKind;
using rules::DropType;

// Text for a member over its byte limit, e.g. tooLong("author", N) reads: member "author" is
// longer than N bytes.
std::string tooLong(const char* _member, std::size_t _max) {
    return "member \"" + std::string(_member) + "\" is longer than " + std::to_string(_max) + " bytes";
}

std::string outside(const char* _member, std::int32_t _low, std::int32_t _high) {
    return "member \"" + std::string(_member) + "\" is not between " + std::to_string(_low) + " and " +
           std::to_string(_high);
}

// The first member of a drop record from the service that lies outside what the server accepts and sends;
// empty when there is none. Only members the reply carries are judged.
std::string unsoundDrop(const TMosspostBean& _d) {
    // Bytes are checked first, then code points: an alias within the byte limit can still have too
    // many characters, or none.
    if (_d.alias().size() > rules::kMaxAliasBytes)
        return tooLong("alias", rules::kMaxAliasBytes);
    const std::size_t chars = TUtf8::codePoints(_d.alias()).size();
    if (chars < 1 || chars > rules::kMaxAliasChars)
        return "member \"alias\" is not 1 to " + std::to_string(rules::kMaxAliasChars) + " characters";
    // The type number is mapped into DropType; any number outside the known values is refused.
    if (!rules::isKnown(rules::valueOf<DropType>(_d.droptype())))
        return outside("type", rules::number(rules::kFirstDropType), rules::number(rules::kLastDropType));
    if (_d.role() < rules::number(rules::kFirstRole) || _d.role() > rules::number(rules::kLastRole))
        return outside("role", rules::number(rules::kFirstRole), rules::number(rules::kLastRole));
    // Date and time are judged as a pair by isMoment, not one by one.
    if (!TMosspostBean::isMoment(_d.latestMsgDate(), _d.latestMsgTime()))
        return "members \"latestMsgDate\" and \"latestMsgTime\" are no date and time";
    return {};
}

// The same for a drop the service read out, which also carries its period and size.
std::string unsoundReadDrop(const TMosspostBean& _d) {
    // Only a read drop carries ttl and maxMsg, so only this check looks at them before the common
    // checks.
    if (_d.ttl() < rules::kMinTtlDays || _d.ttl() > rules::kMaxTtlDays)
        return outside("ttl", rules::kMinTtlDays, rules::kMaxTtlDays);
    if (_d.maxMsg() < rules::kMinMaxMsg || _d.maxMsg() > rules::kMaxMaxMsg)
        return outside("maxMsg", rules::kMinMaxMsg, rules::kMaxMaxMsg);
    return unsoundDrop(_d);
}

// The same for a drop found by a search: a whole record, kept as it is when imported.
std::string unsoundFoundDrop(const TMosspostBean& _d) {
    // A found drop is imported as it stands, so its id must be present and within the id limit.
    if (_d.dropID().empty() || _d.dropID().size() > rules::kMaxIdBytes)
        return "member \"dropID\" is not 1 to " + std::to_string(rules::kMaxIdBytes) + " bytes";
    if (_d.comKey().size() > rules::kMaxKeyBytes)
        return tooLong("comKey", rules::kMaxKeyBytes);
    // The message count may not exceed the largest maximum a drop may have, kMaxMaxMsg.
    if (_d.MsgCount() < 0 || _d.MsgCount() > rules::kMaxMaxMsg)
        return outside("msgCount", 0, rules::kMaxMaxMsg);
    if (!TMosspostBean::isMoment(_d.showMsgDate(), _d.showMsgTime()))
        return "members \"showMsgDate\" and \"showMsgTime\" are no date and time";
    return unsoundDrop(_d);
}

// Limits apply to the texts as they arrive, before any decryption; dropID may be empty here.
std::string unsoundMessage(const TMessageBean& _m) {
    if (_m.dropID().size() > rules::kMaxIdBytes)
        return tooLong("dropID", rules::kMaxIdBytes);
    if (_m.author().size() > rules::kMaxLabelBytes)
        return tooLong("author", rules::kMaxLabelBytes);
    if (_m.msgBlobType().size() > rules::kMaxLabelBytes)
        return tooLong("msgBlobType", rules::kMaxLabelBytes);
    if (_m.message().size() > rules::kMaxPayloadBytes)
        return tooLong("message", rules::kMaxPayloadBytes);
    if (_m.msgBlob().size() > rules::kMaxPayloadBytes)
        return tooLong("msgBlob", rules::kMaxPayloadBytes);
    if (!TMosspostBean::isMoment(_m.msgDate(), _m.msgTime()))
        return "members \"msgDate\" and \"msgTime\" are no date and time";
    return {};
}

TJSONWriter body() {
    return TJSONWriter(TJSONWriter::Form::Body);
}

// Both an empty text and the text "NULL" count as no date.
bool realDate(const std::string& d) {
    return !d.empty() && d != "NULL";
}

// Statuses by which the cipher service itself fails (unreachable, misrouted, refusing us), as opposed
// to refusing one message's cipher.
bool cipherServiceFailure(std::int32_t _status) {
    // Only these four statuses mean the cipher service as a whole failed; any other client error
    // refuses one message's cipher.
    return _status == 401 || _status == 403 || _status == 404 || _status == 405;
}

// Raised for a cipher service failure: a cipher error, never the Mosspost service's "drop not found".
[[noreturn]] void cipherServiceFailed(const std::exception& _e) {
    // Wrapping as EMPCryptException keeps the failure from reading as the Mosspost service's
    // answer about the drop.
    throw EMPCryptException(std::string("The cipher service failed while reading the drop (") + _e.what() +
                            ")");
}
} // namespace

TMosspostAPI::TMosspostAPI(TClientConfigPtr _cliConf)
    : TKWAPIBase(_cliConf->MosspostApiHost()), FClientConf(std::move(_cliConf)) {}

TMosspostAPI::TMosspostAPI(const std::string& _baseURL) : TKWAPIBase(_baseURL) {}

TMosspostAPI::~TMosspostAPI() = default;

// Built on first use and kept; without FClientConf, as after the URL-only constructor, it cannot
// be built.
TCryptFactory& TMosspostAPI::GetCryptorFactory() {
    if (!FCryptorFactory) {
        if (!FClientConf)
            throw EMPException("No settings to make cryptors from");
        FCryptorFactory = std::make_unique<TCryptFactory>(FClientConf, transfer());
    }
    return *FCryptorFactory;
}

// With _withAuth the request carries the client id and current dsToken; asking for them without a
// registered client throws.
TRESTRequestPtr TMosspostAPI::newRequest(const char* _resource, Method _method, bool _withAuth) {
    auto req = createRequest();
    req->resource = _resource;
    req->method = _method;
    if (_withAuth) {
        if (!fDropClient)
            throw EMPException("Not registered: there is no client identity to send");
        req->setHeader("client_id", fDropClient->id(), true);
        req->setHeader("dsToken", fDropClient->token(), true);
    }
    return req;
}

TRESTRequestPtr TMosspostAPI::buildVersionRequest() {
    return newRequest("Version", Method::GET, false);
}

namespace {
// Only version 0.4 is accepted, the same numbers VersionRoutes answers with as kMajor and kMinor.
bool supported(const TApiVersion& _v) {
    return _v.major() == 0 && _v.minor() == 4;
}

// Marks a login under way for its lifetime: a 401 inside a login must not start another one.
class TLoginScope {
public:
    // The flag is set for exactly the scope's lifetime and cleared on destruction, also when an
    // exception unwinds.
    explicit TLoginScope(bool& _flag) : fFlag(_flag) { fFlag = true; }
    ~TLoginScope() { fFlag = false; }
    TLoginScope(const TLoginScope&) = delete;
    TLoginScope& operator=(const TLoginScope&) = delete;

private:
    bool& fFlag;
};
} // namespace

// Anything readReply cannot read throws from there; a reply that is read but names another version
// gives false.
bool TMosspostAPI::checkAPIVersion() {
    std::string reply = executeRequest(buildVersionRequest());
    TApiVersion v;
    readReply(v, reply);
    return supported(v);
}

// Without a client, or inside a login, only the version is checked. Otherwise the version and
// login-question requests go out together through executeAll, and their replies are judged in that
// order: a version failure is reported ahead of anything from the login, and an unsupported
// version returns an empty result without looking at the login reply.
TMosspostAPI::TVersionAndLogin TMosspostAPI::checkAPIVersionAndLogin() {
    if (!fDropClient || fInLogin)
        return {checkAPIVersion(), false};
    TLoginScope scope(fInLogin);
    std::vector<TRESTRequestPtr> reqs;
    reqs.push_back(buildVersionRequest());
    reqs.push_back(buildLoginGetRequest());
    std::vector<TRESTResult> replies = executeAll(std::move(reqs));
    // Read as the version check alone would, before anything of the login.
    readingReplyOf(replies[0]);
    if (replies[0].failure)
        std::rethrow_exception(replies[0].failure);
    TApiVersion v;
    readReply(v, replies[0].reply);
    if (!supported(v))
        return {};
    readingReplyOf(replies[1]);
    if (replies[1].failure)
        std::rethrow_exception(replies[1].failure);
    // Answering the question still takes a second round trip, the login POST in answerLogin.
    return {true, answerLogin(replies[1].reply)};
}

// --- registration and login ---

TRESTRequestPtr TMosspostAPI::buildRegisterGetRequest(const std::string& _name) {
    // Registration step one: the name goes out, and the reply's client id and key go into reg.
    auto req = newRequest("Register", Method::GET, false);
    req->addParameter("client_name", _name);
    return req;
}

// Step two posts what reg builds from step one; the reply's challenge cipher goes back into reg.
TRESTRequestPtr TMosspostAPI::buildRegisterPostRequest(const TMPCReg& _reg) {
    auto req = newRequest("Register", Method::POST, false);
    req->setBody(_reg.getPostBody());
    return req;
}

// Step three sends reg's answer to the challenge; its reply carries the authentication key.
TRESTRequestPtr TMosspostAPI::buildRegisterPutRequest(const TMPCReg& _reg) {
    auto req = newRequest("Register", Method::PUT, false);
    req->setBody(_reg.getPutBody());
    return req;
}

TRESTRequestPtr TMosspostAPI::buildLoginGetRequest() {
    auto req = newRequest("Login", Method::GET, false);
    req->setHeader("client_id", fDropClient->id(), false);
    return req;
}

TRESTRequestPtr TMosspostAPI::buildLoginPostRequest(const TMPCLogin& _login) {
    auto req = newRequest("Login", Method::POST, false);
    req->setHeader("client_id", fDropClient->id(), false);
    req->setBody(_login.getPostBody(transfer()));
    return req;
}

TMosspostClientPtr TMosspostAPI::registerNewClient(const std::string& _name) {
    if (!FClientConf)
        throw EMPException("No settings to register with");
    // A factory just for this registration, apart from the one GetCryptorFactory keeps.
    TCryptFactory factory(FClientConf, transfer());
    TMPCReg reg(_name, &factory);

    TRegisterReqResponse first;
    readReply(first, executeRequest(buildRegisterGetRequest(_name)));
    reg.setGetResponse(first.ClientID(), first.Key());

    TPostClientResponse second;
    readReply(second, executeRequest(buildRegisterPostRequest(reg)));
    reg.setPostResponse(second.ChallangeCipher());

    TPutClientRegResponse third;
    TCancelScope::beginWrite(); // this request makes the identity
    readReply(third, executeRequest(buildRegisterPutRequest(reg)));
    // Without a usable key the new identity could never log in: the stored one must stay.
    if (!TRxBase::isValidKeyText(third.AuthKey()))
        throw EMPInvalidReply("The service's registration reply holds no usable authentication key; "
                              "nothing was changed");
    reg.setPutResponse(third.AuthKey());

    // fDropClient is replaced only after all three steps succeeded, so any throw before leaves the
    // stored identity as it was; the new client starts with an empty token.
    auto client = std::make_shared<TMosspostClient>(reg.id(), reg.name(), reg.authKey(), "");
    fDropClient = client;
    return client;
}

// False without a client or while a login runs; the scope makes a 401 inside this login return
// false from reauthenticate instead of starting another login.
bool TMosspostAPI::loginClient() {
    if (!fDropClient || fInLogin)
        return false;
    TLoginScope scope(fInLogin);
    return answerLogin(executeRequest(buildLoginGetRequest()));
}

// Reads the login question, lets TMPCLogin answer it and posts the answer. The returned token is
// stored whatever the code; only a code of 200 counts as logged in.
bool TMosspostAPI::answerLogin(const std::string& _questionReply) {
    TMPCLogin login(fDropClient.get());
    TLoginRespone question;
    readReply(question, _questionReply);
    login.setGetResponse(question.question());

    TAuthResponse auth;
    readReply(auth, executeRequest(buildLoginPostRequest(login)));
    fDropClient->setToken(auth.dsToken());
    return auth.Code() == 200;
}

bool TMosspostAPI::reauthenticate() {
    return !fInLogin && loginClient();
}

// Only dsToken is rewritten, so a request built before a new login goes out with the new token;
// client_id stays as it was set.
void TMosspostAPI::refreshAuthParams(TRESTRequest& _req) {
    if (fDropClient)
        _req.setHeader("dsToken", fDropClient->token(), true);
}

// --- drops ---

TRESTRequestPtr TMosspostAPI::buildCreateDropRequest(const std::string& _dropID, const std::string& _alias,
                                                     std::int32_t _type, std::int32_t _ttl,
                                                     std::int32_t _maxMsg) {
    auto req = newRequest("Drop", Method::POST, true);
    req->setBody(body()
                     .add("dropID", _dropID)
                     .add("alias", _alias)
                     .add("type", _type)
                     .add("ttl", _ttl)
                     .add("maxMsg", _maxMsg)
                     .str());
    return req;
}

TRESTRequestPtr TMosspostAPI::buildGetDropRequest(const std::string& _dropID, std::int32_t _maxMsgRead) {
    auto req = newRequest("Drop", Method::GET, true);
    // The query names are lower case here, unlike the JSON member names of the POST body.
    req->addParameter("dropid", _dropID);
    req->addParameter("msgmax", std::to_string(_maxMsgRead));
    return req;
}

// The same DELETE request either asks whether the drop may be deleted (CHECK) or deletes it.
TRESTRequestPtr TMosspostAPI::buildDropActionRequest(const std::string& _dropID, bool _check) {
    auto req = newRequest("Drop", Method::DELETE, true);
    req->setBody(body().add("dropID", _dropID).add("action", _check ? "CHECK" : "DELETE").str());
    return req;
}

std::unique_ptr<TMosspostBean> TMosspostAPI::createDrop(const std::string& _dropID, const std::string& _alias,
                                                        std::int32_t _type, std::int32_t _ttl,
                                                        std::int32_t _maxMsg, const std::string& _lateMsgDate,
                                                        const std::string& _lateMsgTime) {
    // Only a 201 makes a bean; its role is Owner and its latest-message moment comes from the
    // caller, not the reply.
    TResponseBody reply;
    TCancelScope::beginWrite();
    readReply(reply, executeRequest(buildCreateDropRequest(_dropID, _alias, _type, _ttl, _maxMsg)));
    if (reply.Code() != 201)
        return nullptr;
    auto drop = std::make_unique<TMosspostBean>(_dropID, _alias, _type, rules::number(rules::Role::Owner),
                                                _ttl, _maxMsg, _lateMsgDate, _lateMsgTime);
    // fcurrentDrop points into the bean the caller now owns, so AddMessage posts into it for as
    // long as that bean exists.
    fcurrentDrop = drop.get();
    return drop;
}

// Fills only what a drop reply carries; dropID and comKey stay as the bean already had them.
void TMosspostAPI::readDropData(TMosspostBean& d, const TJSONValue& data) const {
    d.setTtl(integerMemberOf(data, "ttl"));
    d.setMaxMsg(integerMemberOf(data, "maxMsg"));
    d.setAlias(stringMemberOf(data, "alias"));
    d.setDroptype(integerMemberOf(data, "type"));
    d.setRole(integerMemberOf(data, "role"));
    d.setLatestMsgDate(stringMemberOf(data, "latestMsgDate"));
    d.setLatestMsgTime(stringMemberOf(data, "latestMsgTime"));
}

void TMosspostAPI::readMessages(TMosspostBean& d, const TJSONValue& data, std::int32_t _asked,
                                TGenericCrypt* cryptor, TMessageList& list) {
    const TJSONValue messages = memberOf(data, "messages");
    if (!messages.isArray())
        invalidReply("\"messages\" is not a list");
    const std::vector<TJSONValue> items = messages.items();
    // More messages than asked for is an invalid reply: asking for 20 and getting 21 fails the
    // read.
    if (items.size() > static_cast<std::size_t>(_asked))
        invalidReply("the reply holds " + std::to_string(items.size()) + " messages, " +
                     std::to_string(_asked) + " were asked for");
    TJSONReader reader;
    // Positions in the errors count from 1, taken as the list size before the message is added.
    for (const TJSONValue element : items) {
        if (!element.isObject())
            invalidReply("a message is not an object");
        auto m = std::make_unique<TMessageBean>();
        try {
            reader.reset(element);
            m->readFields(reader);
        } catch (const EMPJSONError& e) {
            invalidReply(std::string(e.what()) + " in message " + std::to_string(list.size() + 1));
        }
        if (std::string why = unsoundMessage(*m); !why.empty())
            invalidReply(why + " in message " + std::to_string(list.size() + 1));
        list.push_back(std::move(m));
    }
    if (cryptor)
        decryptMessages(d, *cryptor, list);
    // The count becomes the number of messages read in this reply, not the drop's total.
    d.setMsgCount(static_cast<std::int32_t>(list.size()));
}

// All texts and attachments of one read go to the cryptor as one batch, so a cryptor that waits on
// processes can run several at once; messages decrypted before come from the cache and are not sent. One
// message whose text is no valid cipher must not make the whole drop unreadable: it is shown as such (and
// tried again at the next read). A failing cipher service fails the read.
void TMosspostAPI::decryptMessages(const TMosspostBean& _drop, TGenericCrypt& _cryptor, TMessageList& _list) {
    // At most two jobs per message, one for the text and one for the attachment.
    std::vector<TCryptJob> jobs;
    jobs.reserve(2 * _list.size());
    struct TPending {
        std::size_t message, text, blob;
        TMPPlainCache::TKey key;
    };
    std::vector<TPending> pending;
    const std::size_t none = SIZE_MAX;
    for (std::size_t i = 0; i < _list.size(); ++i) {
        TMessageBean& m = *_list[i];
        // A message whose texts are not strict Base64 is marked undecryptable without going to the
        // cryptor.
        if (!TBase64::isStrict(m.message()) || !TBase64::isStrict(m.msgBlob())) {
            m.markUndecryptable();
            continue;
        }
        // The cache key takes the drop id, its comKey and the message, so a new key does not reuse
        // old plain texts.
        TMPPlainCache::TKey key = TMPPlainCache::keyOf(_drop.dropID(), _drop.comKey(), m);
        if (auto plain = FPlainCache.find(key)) {
            m.setMessage(plain->text);
            m.setMsgBlob(plain->blob);
            continue;
        }
        // Positions in jobs are kept per message: for message A with an attachment and B without,
        // A gets text 0 and blob 1, B gets text 2 and blob none.
        const std::size_t text = jobs.size();
        jobs.emplace_back(TBase64String::create(m.message(), true), false);
        std::size_t blob = none; // no attachment, nothing to decrypt
        if (!m.msgBlob().empty()) {
            blob = jobs.size();
            jobs.emplace_back(TBase64String::create(m.msgBlob(), true), true);
        }
        pending.push_back({i, text, blob, std::move(key)});
    }
    // Everything came from the cache or was marked already: nothing is sent.
    if (jobs.empty())
        return;
    // Judges a failed job: false for a refused cipher, true or false by status for a client error,
    // true for anything else.
    _cryptor.decryptAll(jobs, [](const std::exception_ptr& _failure) {
        try {
            std::rethrow_exception(_failure);
        } catch (const EMPCryptException&) {
            return false;
        } catch (const EMPAPIClientError& e) {
            return cipherServiceFailure(e.ErrorCode());
        } catch (...) {
            return true;
        }
    });
    // Only messages that decrypted are cached; an undecryptable one is tried again at the next
    // read.
    for (const TPending& p : pending) {
        TMessageBean& m = *_list[p.message];
        if (applyDecrypted(m, &jobs[p.text], p.blob == none ? nullptr : &jobs[p.blob]))
            FPlainCache.keep(p.key, {m.message(), m.msgBlob()});
    }
}

// A message's outcome: its plain text and attachment (true), marked undecryptable (false), or the read
// fails.
bool TMosspostAPI::applyDecrypted(TMessageBean& _m, const TCryptJob* _text, const TCryptJob* _blob) {
    try {
        // The text's failure is looked at before the attachment's; the first one found decides.
        for (const TCryptJob* job : {_text, _blob})
            if (job && job->failure)
                std::rethrow_exception(job->failure);
        // A job with neither result nor failure means the batch skipped it, which is a logic error
        // rather than a cipher fault.
        if (!_text->result || (_blob && !_blob->result))
            throw std::logic_error("a message was left out of its decryption batch");
        _m.setMessage(_text->result->asPlain());
        // Without an attachment job the attachment becomes empty.
        _m.setMsgBlob(_blob ? _blob->result->asPlain() : std::string());
        return true;
    } catch (const EMPCryptException&) {
        _m.markUndecryptable();
    } catch (const EMPAPIClientError& e) {
        if (cipherServiceFailure(e.ErrorCode()))
            cipherServiceFailed(e);
        _m.markUndecryptable();
    } catch (const EMPCancelled&) {
        // A cancel passes through as it is, ahead of the handler that turns EMPException into a
        // cipher service failure.
        throw;
    } catch (const EMPException& e) {
        cipherServiceFailed(e);
    }
    return false;
}

// Callers show a refused code: it must be one, not whatever text a reply put there.
std::string TMosspostAPI::replyCodeOf(const TJSONValue& _root) const {
    // The code must be one to three decimal digits: "200" passes, "20a" or "2000" do not.
    std::string code = stringMemberOf(_root, "code");
    if (code.empty() || code.size() > 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        invalidReply("member \"code\" is no reply code");
    return code;
}

TMessageList TMosspostAPI::getDrop(TMosspostBean& _drop, std::int32_t _maxMsgRead) {
    fcurrentDrop = &_drop;
    // One drop through the batch path; front() is its only result.
    return readDrop(_drop, fetchDrops({&_drop}, _maxMsgRead).front(), _maxMsgRead);
}

std::vector<TRESTResult> TMosspostAPI::fetchDrops(const std::vector<TMosspostBean*>& _drops,
                                                  std::int32_t _maxMsgRead) {
    std::vector<TRESTRequestPtr> reqs;
    reqs.reserve(_drops.size());
    for (const TMosspostBean* d : _drops)
        reqs.push_back(buildGetDropRequest(d->dropID(), _maxMsgRead));
    return executeAll(std::move(reqs));
}

TMessageList TMosspostAPI::readDrop(TMosspostBean& _drop, const TRESTResult& _reply,
                                    std::int32_t _maxMsgRead) {
    TMessageList list;
    fcurrentDrop = &_drop;
    readingReplyOf(_reply);
    if (_reply.failure)
        std::rethrow_exception(_reply.failure);
    // Cleared before parsing, so a reply that cannot be parsed leaves no code; it is set only
    // after the reason is kept.
    fLastReplyCode.clear();
    const TJSONDocument doc = parseReply(_reply.reply);
    std::string code = replyCodeOf(doc.root());
    const TJSONValue data = memberOf(doc.root(), "mosspostData");
    keepReplyReason(doc.root());
    fLastReplyCode = code;
    // A refused reply returns no messages and leaves the drop as it was, with code and reason kept
    // for the caller.
    if (code != "200")
        return list;
    // Read into a copy: the drop changes only once the whole reply has been read and found sound.
    TMosspostBean read(_drop);
    readDropData(read, data);
    if (std::string why = unsoundReadDrop(read); !why.empty())
        invalidReply(why);
    std::unique_ptr<TGenericCrypt> cryptor;
    // A cryptor is made only for encrypted drop types, from the drop's comKey.
    if (rules::isEncrypted(rules::valueOf<DropType>(read.droptype())))
        cryptor = GetCryptorFactory().getCrpytor(rules::number(CryptorKind::Preferred), read.comKey(), "");
    // With _maxMsgRead of 0 no messages are read; a drop with no count but a real latest date then
    // gets a count of 1.
    if (_maxMsgRead > 0)
        readMessages(read, data, _maxMsgRead, cryptor.get(), list);
    else if (read.MsgCount() == 0 && realDate(read.latestMsgDate()))
        read.setMsgCount(1); // a refresh that reads no messages still has to see that some exist
    // The drop changes only here, after every check passed.
    _drop = read;
    return list;
}

void TMosspostAPI::keepReplyReason(const TJSONValue& _root) {
    fLastReplyReason.clear();
    // errorMsg comes before message; the first non-empty string wins, else the reason stays empty.
    for (const char* name : {"errorMsg", "message"}) {
        auto v = _root.member(name);
        if (v && v->isString() && !v->scalarText().empty()) {
            fLastReplyReason = v->scalarText();
            return;
        }
    }
}

bool TMosspostAPI::canDeleteDrop(const TMosspostBean& _drop) {
    std::string reply = executeRequest(buildDropActionRequest(_drop.dropID(), true));
    // A code of 202 means the drop may be deleted.
    return getStringMember(reply, "code") == "202";
}

void TMosspostAPI::deleteDrop(const TMosspostBean& _drop) {
    TCancelScope::beginWrite();
    // The reply is not read: only a failure executeRequest raises reaches the caller.
    executeRequest(buildDropActionRequest(_drop.dropID(), false));
}

// --- messages, invites, search ---

TRESTRequestPtr TMosspostAPI::buildAddMessageRequest(const std::string& _dropID, const std::string& _author,
                                                     const std::string& _message,
                                                     const std::string& _msgBlobType,
                                                     const std::string& _msgBlob) {
    auto req = newRequest("Message", Method::PUT, true);
    req->setBody(body()
                     .add("dropID", _dropID)
                     .add("author", _author)
                     .add("message", _message)
                     .add("msgBlobType", _msgBlobType)
                     .add("msgBlob", _msgBlob)
                     .str());
    return req;
}

TRESTRequestPtr TMosspostAPI::buildCreateInviteRequest(const TMosspostBean& _drop, const std::string& _pass,
                                                       std::int32_t _role, std::int32_t _valid) {
    // The drop's comKey travels with the invite, so whoever accepts it can read the drop's
    // messages.
    auto req = newRequest("Invite", Method::POST, true);
    req->setBody(body()
                     .add("dropID", _drop.dropID())
                     .add("pass", _pass)
                     .add("comKey", _drop.comKey())
                     .add("valid", _valid)
                     .add("role", _role)
                     .str());
    return req;
}

TRESTRequestPtr TMosspostAPI::buildAcceptInviteRequest(std::int32_t _invID, const std::string& _pass) {
    auto req = newRequest("Invite", Method::PUT, true);
    req->setBody(body().add("invID", _invID).add("pass", _pass).str());
    return req;
}

TRESTRequestPtr TMosspostAPI::buildSearchRequest(bool _inclBull, bool _inclDisp,
                                                 const std::string& _search4) {
    // The search text and both flags go out as query parameters.
    auto req = newRequest("DropSearch", Method::GET, true);
    req->addParameter("search", _search4);
    req->addParameter("inclBull", boolAsText(_inclBull));
    req->addParameter("inclDisp", boolAsText(_inclDisp));
    return req;
}

bool TMosspostAPI::AddMessage(const std::string& _author, const std::string& _message,
                              const std::string& _msgBlobType, const std::string& _msgBlob) {
    // Needs a drop set before by createDrop, getDrop, readDrop or CreateInvite.
    if (!fcurrentDrop)
        throw EMPException("No drop chosen to post into");
    const TMosspostBean& d = *fcurrentDrop;
    // Plain texts go out as given; an encrypted drop replaces both, the attachment even when
    // empty.
    std::string text = _message, blob = _msgBlob;
    if (rules::isEncrypted(rules::valueOf<DropType>(d.droptype()))) {
        // A message whose cipher no member could read is never posted.
        auto cryptor = GetCryptorFactory().getCrpytor(rules::number(CryptorKind::Preferred), d.comKey(), "");
        try {
            text = cryptor->encryptVerified(TBase64String::create(_message, false))->asBase64();
            blob = cryptor->encryptVerified(TBase64String::create(_msgBlob, true))->asBase64();
        } catch (const EMPCancelled&) {
            throw;
        } catch (const EMPException& e) {
            // Any other failure while encrypting becomes a cipher error and nothing is posted.
            throw EMPCryptException(std::string("The message was not posted: encrypting it failed (") +
                                    e.what() + ")");
        }
    }
    // Cleared before the request, so a throw leaves neither code nor reason from an earlier call.
    fLastReplyCode.clear();
    fLastReplyReason.clear();
    TResponseBody reply;
    TCancelScope::beginWrite();
    readReply(reply, executeRequest(buildAddMessageRequest(d.dropID(), _author, text, _msgBlobType, blob)));
    fLastReplyCode = std::to_string(reply.Code());
    // errorMsg is preferred; message is used only when errorMsg is empty.
    fLastReplyReason = reply.ErrorMsg().empty() ? reply.Message() : reply.ErrorMsg();
    return reply.Code() == 201;
}

std::unique_ptr<TInviteBean> TMosspostAPI::CreateInvite(TMosspostBean& _drop, const std::string& _pass,
                                                        std::int32_t _role, std::int32_t _valid) {
    fcurrentDrop = &_drop;
    TCancelScope::beginWrite();
    std::string reply = executeRequest(buildCreateInviteRequest(_drop, _pass, _role, _valid));
    // Only a 201 yields an invite, whose id is read from the reply.
    if (getStringMember(reply, "code") != "201")
        return nullptr;
    return std::make_unique<TInviteBean>(getIntegerMember(reply, "invID"));
}

std::unique_ptr<TAcceptInviteBean> TMosspostAPI::AcceptInvite(const std::string& _pass, std::int32_t _invID) {
    TCancelScope::beginWrite();
    std::string reply = executeRequest(buildAcceptInviteRequest(_invID, _pass));
    // Only a 200 counts as accepted; any other code returns nothing.
    if (getStringMember(reply, "code") != "200")
        return nullptr;
    auto accepted = std::make_unique<TAcceptInviteBean>(getStringMember(reply, "dropID"),
                                                        getStringMember(reply, "comKey"));
    // The accepted id and key are judged before they are returned, so a bad reply is refused as an
    // invalid reply.
    if (accepted->dropID().empty() || accepted->dropID().size() > rules::kMaxIdBytes)
        invalidReply("member \"dropID\" is not 1 to " + std::to_string(rules::kMaxIdBytes) + " bytes");
    // A private drop has no key; a secure drop's key must be one its messages can be read with.
    if (!accepted->comKey().empty() && !TRxBase::isValidKeyText(accepted->comKey()))
        invalidReply("member \"comKey\" holds no valid key");
    return accepted;
}

TDropList TMosspostAPI::SearchPublicDrops(bool _inclBull, bool _inclDisp, const std::string& _search4) {
    TDropList list;
    fLastReplyCode.clear();
    std::string reply = executeRequest(buildSearchRequest(_inclBull, _inclDisp, _search4));
    const TJSONDocument doc = parseReply(reply);
    // The code is read first; anything but 200 gives an empty list with the code and reason kept.
    std::string code = replyCodeOf(doc.root());
    const TJSONValue drops = memberOf(doc.root(), "drops");
    keepReplyReason(doc.root());
    fLastReplyCode = code;
    if (code != "200")
        return list;
    if (!drops.isArray())
        invalidReply("\"drops\" is not a list");
    TJSONReader reader;
    // Each found drop must be an object, read in full and pass unsoundFoundDrop; errors name its
    // position counted from 1.
    for (const TJSONValue element : drops.items()) {
        if (!element.isObject())
            invalidReply("a found drop is not an object");
        auto d = std::make_unique<TMosspostBean>();
        try {
            reader.reset(element);
            d->readFields(reader);
        } catch (const EMPJSONError& e) {
            invalidReply(std::string(e.what()) + " in found drop " + std::to_string(list.size() + 1));
        }
        if (std::string why = unsoundFoundDrop(*d); !why.empty())
            invalidReply(why + " in found drop " + std::to_string(list.size() + 1));
        list.push_back(std::move(d));
    }
    return list;
}
