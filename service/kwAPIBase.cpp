/*
 * Turns requests into URLs, sends them through a libcurl multi transfer (this client's own or a
 * shared one), and settles each into a TRESTResult that holds either its reply text or a captured
 * exception. executeRequest is a batch of one: executeAll builds each URL, then send runs
 * transferAll and repeats reads whose connection broke. After that, settle maps the status, a
 * single reauthenticate answers every 401 of the batch, and the refused requests are sent once
 * more. The JSON readers raise EMPInvalidReply through invalidReply, which reads fLastURL,
 * fLastStatus and fLastTransportError; readingReplyOf or executeRequest must set these before a
 * reply is parsed.
 */
#include "kwAPIBase.h"

#include "kwJSON.h"
#include "kwMultiTransfer.h"
#include "mpExceptions.h"

#include <algorithm>
#include <curl/curl.h>

namespace {

// Built as a function-local static in the TKWAPIBase constructor, so curl_global_init runs once,
// on the first client built, and curl_global_cleanup runs at program exit.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// The bytes that libcurl's escaping leaves as they are.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A connection that broke before the whole reply came: a server closing idle connections, or one that
// went away mid-batch. A read sent again there costs nothing but time.
bool connectionLost(int _code) {
    // The transport stores its code as an int, so it is cast back to CURLcode here; timeouts and
    // every other code fall to default and are not sent again.
    switch (static_cast<CURLcode>(_code)) {
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

// Sending a read again after a lost connection; more than this and the server is failing, not closing.
constexpr int kRetries = 2;

// Runs a callable meant to raise and keeps what it raises as an exception_ptr, so a batch result
// can carry the failure; a callable that returns normally gives null.
template <class Raise> std::exception_ptr failureOf(const Raise& _raise) {
    try {
        _raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The service's own error texts are shown, but no longer than a line.
constexpr std::size_t kMaxServiceText = 200;

// A 250-character text becomes its first 200 characters plus "...", 203 in all; one of exactly 200
// is kept whole.
std::string shortText(const std::string& text) {
    return text.size() > kMaxServiceText ? text.substr(0, kMaxServiceText) + "..." : text;
}

} // namespace

void TRESTRequest::setHeader(const std::string& name, const std::string& value, bool doNotEncode) {
    // The name compare is exact and case-sensitive, and only the first header of that name is
    // replaced.
    for (auto& h : headers)
        if (h.name == name) {
            h.value = value;
            h.doNotEncode = doNotEncode;
            return;
        }
    headers.push_back({name, value, doNotEncode});
}

const TRESTRequest::Header* TRESTRequest::findHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (h.name == name)
            return &h;
    return nullptr;
}

const char* TRESTRequest::methodName(Method m) {
    switch (m) {
    case Method::GET:
        return "GET";
    case Method::POST:
        return "POST";
    case Method::PUT:
        return "PUT";
    case Method::DELETE:
        return "DELETE";
    }
    // Reached only by a value outside the four enumerators.
    return "GET";
}

TKWAPIBase::TKWAPIBase(std::string _baseURL, std::shared_ptr<TKWMultiTransfer> _transfer)
    : fBaseURL(std::move(_baseURL)), fRunOptions{
                                         {kConnectTimeout, kStallTime, kTotalTime}, nullptr, nullptr} {
    static CurlGlobal global;
    // The run options start with the class timeouts and no cancel check or progress callback; a
    // null transfer gets a fresh one that no other client shares.
    fTransfer = _transfer ? std::move(_transfer) : std::make_shared<TKWMultiTransfer>();
}

TKWAPIBase::~TKWAPIBase() = default;

void TKWAPIBase::setTimeouts(std::chrono::milliseconds _connect, std::chrono::seconds _stall,
                             std::chrono::milliseconds _total) {
    fRunOptions.timeouts = {_connect, _stall, _total};
}

void TKWAPIBase::setCancelCheck(std::function<bool()> _cancelled) {
    fRunOptions.cancelled = std::move(_cancelled);
}

void TKWAPIBase::setProgress(std::function<void(std::size_t _done, std::size_t _total)> _progress) {
    fRunOptions.progress = std::move(_progress);
}

void TKWAPIBase::wakeUp() {
    fTransfer->wakeUp();
}

// Identities, counts and tokens need no escaping: they are copied without a libcurl call and its allocation.
void TKWAPIBase::appendEscaped(const std::string& v, std::string& out) {
    if (std::all_of(v.begin(), v.end(), isUnreserved)) {
        out += v;
        return;
    }
    // A null handle is accepted by curl_easy_escape; its result is allocated by libcurl, so it
    // must go back through curl_free, and null means the allocation failed.
    char* e = curl_easy_escape(nullptr, v.c_str(), static_cast<int>(v.size()));
    if (!e)
        throw EMPRESTException("Out of memory while building a request");
    out += e;
    curl_free(e);
}

TRESTRequestPtr TKWAPIBase::createRequest() {
    return std::make_unique<TRESTRequest>();
}

std::string TKWAPIBase::shownURL(const std::string& _url) {
    static const std::string kHidden = "\u2026"; // "…"
    std::string out;
    std::size_t authority = _url.find("://");
    authority = authority == std::string::npos ? 0 : authority + 3;
    std::size_t pathStart = _url.find_first_of("/?#", authority);
    if (pathStart == std::string::npos)
        pathStart = _url.size();
    // The search backward stops at the path start, so an '@' in the path or query is never taken
    // for user info.
    const std::size_t at = _url.rfind('@', pathStart);
    if (at != std::string::npos && at >= authority)
        out = _url.substr(0, authority) + kHidden + _url.substr(at, pathStart - at);
    else
        out = _url.substr(0, pathStart);
    const std::size_t query = _url.find_first_of("?#", pathStart);
    out += _url.substr(pathStart, (query == std::string::npos ? _url.size() : query) - pathStart);
    // With no query, or only a fragment, the path is the end of the shown URL; a fragment is never
    // shown.
    if (query == std::string::npos || _url[query] == '#')
        return out;
    const std::size_t end = std::min(_url.find('#', query), _url.size());
    char sep = '?';
    for (std::size_t pos = query + 1; pos < end;) {
        // An '=' found past the next '&' belongs to a later parameter, so the test against next
        // decides whether this parameter has a name to show.
        std::size_t next = std::min(_url.find('&', pos), end);
        const std::size_t eq = _url.find('=', pos);
        out += sep;
        if (eq < next)
            out += _url.substr(pos, eq - pos) + "=" + kHidden;
        else
            out += kHidden;
        sep = '&';
        pos = next + 1;
    }
    return out;
}

std::string TKWAPIBase::buildURL(const TRESTRequest& req) const {
    // The resource is appended unescaped, while each parameter name and value is escaped in
    // insertion order, duplicates included: ("a","x y") gives base/resource?a=x%20y.
    std::string url = fBaseURL + "/" + req.resource;
    char sep = '?';
    for (const auto& [name, value] : req.params) {
        url += sep;
        appendEscaped(name, url);
        url += '=';
        appendEscaped(value, url);
        sep = '&';
    }
    return url;
}

void TKWAPIBase::transferAll(const std::vector<TRESTRequest*>& _reqs) {
    fTransfer->run(_reqs, fRunOptions);
    // Takes the version of each request that reports one, so the last of them in vector order
    // wins.
    for (const TRESTRequest* r : _reqs)
        if (r->httpVersion)
            fLastHttpVersion = r->httpVersion;
}

void TKWAPIBase::send(std::vector<TRESTRequest*> _reqs) {
    // attempt runs from 0 up to kRetries, so a request goes out at most three times; the vector is
    // a copy, so the caller's list is unchanged.
    for (int attempt = 0;; ++attempt) {
        transferAll(_reqs);
        std::erase_if(_reqs, [&](const TRESTRequest* r) {
            // connectionLost(0) is false, so a request that got a reply always leaves the list; at
            // the last attempt every request leaves.
            return attempt == kRetries || !r->retryable() || !connectionLost(r->transportCode);
        });
        if (_reqs.empty())
            return;
    }
}

TRESTResult TKWAPIBase::settle(TRESTRequest& req) const {
    TRESTResult r{"", nullptr, req.fullURL, req.status, req.transportError};
    // Whatever raiseMappedHTTPError raises becomes the result's failure, and nothing is thrown
    // here; statuses 0, 1xx and 3xx give an empty reply with no failure.
    if (req.status >= 400) {
        std::string msg = mappedMessage(req, req.status);
        r.failure = failureOf([&] { raiseMappedHTTPError(static_cast<std::int32_t>(req.status), msg); });
    } else if (req.status > 0 && req.status < 300) {
        // The reply text is moved out of the request, so it must not be read from the request
        // afterwards.
        r.reply = std::move(req.responseText);
    }
    return r;
}

TRESTResult TKWAPIBase::settleRepeat(TRESTRequest& req) {
    TRESTResult r{"", nullptr, req.fullURL, req.status, req.transportError};
    // Unlike settle, a missing reply or a 5xx here becomes an EMPTransportError, and 3xx or 4xx
    // (another 401 included) becomes RegisterGetHTTPProtocolError's exception, unmapped.
    if (req.status == 0)
        r.failure = std::make_exception_ptr(
            EMPTransportError(0, "No reply from " + shownURL(req.fullURL) + ": " + req.transportError));
    else if (req.status >= 500)
        r.failure = std::make_exception_ptr(EMPTransportError(
            req.status, "HTTP " + std::to_string(req.status) + " from " + shownURL(req.fullURL)));
    else if (req.status >= 300)
        r.failure = failureOf([&] { RegisterGetHTTPProtocolError(req); });
    else
        r.reply = std::move(req.responseText);
    return r;
}

std::vector<TRESTResult> TKWAPIBase::executeAll(std::vector<TRESTRequestPtr> _reqs) {
    std::vector<TRESTRequest*> all;
    all.reserve(_reqs.size());
    for (auto& r : _reqs) {
        // The URL is built once, before the first send, and every repeat uses it.
        r->fullURL = buildURL(*r);
        all.push_back(r.get());
    }
    send(all);
    std::vector<TRESTResult> results(_reqs.size());
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < _reqs.size(); ++i) {
        // 401s are held back unsettled, so their response text is still there for mappedMessage
        // and they can be sent again.
        if (_reqs[i]->status == 401)
            refused.push_back(i);
        else
            results[i] = settle(*_reqs[i]);
    }
    if (refused.empty())
        return results;
    // One login for all refusals of the batch; a login that fails is each refused request's failure.
    std::exception_ptr loginFailure;
    bool loggedIn = false;
    try {
        // Only EMPCancelled leaves the batch; any other login failure is stored and shared by
        // every refused request.
        loggedIn = reauthenticate();
    } catch (const EMPCancelled&) {
        throw;
    } catch (...) {
        loginFailure = std::current_exception();
    }
    std::vector<TRESTRequest*> again;
    for (std::size_t i : refused) {
        TRESTRequest& req = *_reqs[i];
        results[i] = TRESTResult{"", loginFailure, req.fullURL, req.status, req.transportError};
        // A login that answered false without raising: each refused request gets its own mapped
        // 401.
        if (!loggedIn && !loginFailure)
            results[i].failure = std::make_exception_ptr(EMPAPI401Unauthorized(401, mappedMessage(req, 401)));
        if (loggedIn) {
            // Credentials are updated on the request itself before it goes out again.
            refreshAuthParams(req);
            again.push_back(&req);
        }
    }
    if (again.empty())
        return results;
    send(again);
    // As if sent one at a time in the batch's order: the first refusal is the one the login answers, and its
    // repeat fails unmapped; the later ones would have gone out with the fresh token in the first place, so
    // a drop found gone there is a 404 like any other.
    results[refused.front()] = settleRepeat(*_reqs[refused.front()]);
    for (std::size_t k = 1; k < refused.size(); ++k)
        results[refused[k]] = settle(*_reqs[refused[k]]);
    return results;
}

void TKWAPIBase::readingReplyOf(const TRESTResult& _result) {
    fLastURL = _result.url; // hidden by shownURL only when a message quotes it
    // invalidReply reads these three fields, so this must run before a batch result's reply is
    // parsed.
    fLastStatus = _result.status;
    fLastTransportError = _result.transportError;
}

// The request body is not quoted: it may hold a message text, a challenge answer or a password.
void TKWAPIBase::RegisterGetHTTPProtocolError(const TRESTRequest& req) {
    // For example, a 409 whose body was 12 bytes gives "HTTP409 Response for:<shownURL> Body:(12
    // bytes)".
    throw EMPHTTPCodeEx(static_cast<std::int32_t>(req.status),
                        "HTTP" + std::to_string(req.status) + " Response for:" + shownURL(req.fullURL) +
                            " Body:(" + std::to_string(req.body.size()) + " bytes)");
}

std::string TKWAPIBase::mappedMessage(const TRESTRequest& req, long s) const {
    try {
        const TJSONDocument doc = TJSONDocument::parseObject(req.responseText);
        const auto message = doc.root().member("message");
        const auto errorMsg = doc.root().member("errorMsg");
        // The service's text is quoted only when both members are strings, each cut by shortText;
        // a reply that cannot be parsed falls through to the generic text.
        if (message && errorMsg && message->isString() && errorMsg->isString())
            return "HTTP " + std::to_string(s) + " " + shortText(message->scalarText()) +
                   " Error: " + shortText(errorMsg->scalarText());
    } catch (const EMPJSONError&) {
    }
    // The service did not send its error object. What came back is not quoted: a misrouted reply may hold
    // a token, a key or a message.
    return "HTTP " + std::to_string(s) + " " + req.resource + " Error: " +
           (req.responseText.empty() ? std::string("an empty reply")
                                     : "a reply without the service's error object (" +
                                           std::to_string(req.responseText.size()) + " bytes)");
}

std::string TKWAPIBase::executeRequest(TRESTRequestPtr _req) {
    std::vector<TRESTRequestPtr> one;
    one.push_back(std::move(_req));
    // A batch of one, so a single request gets the same retry, 401 handling and mapping as a
    // batch.
    TRESTResult result = std::move(executeAll(std::move(one)).front());
    readingReplyOf(result);
    if (result.failure)
        std::rethrow_exception(result.failure);
    return std::move(result.reply);
}

void TKWAPIBase::invalidReply(const std::string& detail) const {
    // settle gives a 3xx an empty reply with no failure, so parsing it ends up here; this names
    // the redirect instead of a JSON error.
    if (fLastStatus >= 300 && fLastStatus < 400)
        throw EMPInvalidReply("HTTP " + std::to_string(fLastStatus) + " from " + shownURL(fLastURL) +
                              ", redirects are not followed");
    // A transport error, when there is one, explains the empty reply better than the parser's
    // detail.
    std::string why = fLastTransportError.empty() ? detail : fLastTransportError;
    throw EMPInvalidReply("No valid reply from " + shownURL(fLastURL) + " (" + why + ")");
}

TJSONDocument TKWAPIBase::parseReply(const std::string& _json) const {
    try {
        return TJSONDocument::parseObject(_json);
    } catch (const EMPJSONError& e) {
        // invalidReply never returns, so control cannot run off the end of this function.
        invalidReply(e.what());
    }
}

TJSONValue TKWAPIBase::memberOf(const TJSONValue& _obj, const std::string& _key) const {
    if (!_obj.isObject())
        invalidReply("no object holds the member \"" + _key + "\"");
    auto v = _obj.member(_key);
    if (!v)
        invalidReply("no member \"" + _key + "\"");
    return *v;
}

std::string TKWAPIBase::stringMemberOf(const TJSONValue& _obj, const std::string& _key) const {
    const TJSONValue v = memberOf(_obj, _key);
    // A numeric member is accepted and returned as its scalar text.
    if (!v.isString() && !v.isNumber())
        invalidReply("member \"" + _key + "\" is not a text");
    return v.scalarText();
}

std::int32_t TKWAPIBase::integerMemberOf(const TJSONValue& _obj, const std::string& _key) const {
    // int32() gives an empty optional for any value it cannot give as a 32-bit integer, and that
    // is reported as a non-integer member.
    auto n = memberOf(_obj, _key).int32();
    if (!n)
        invalidReply("member \"" + _key + "\" is not an integer");
    return *n;
}

std::string TKWAPIBase::getMemberJSON(const std::string& _json, const std::string& _key) const {
    // The member is serialized again with dump, so an object or array member comes back as JSON
    // text.
    return memberOf(parseReply(_json).root(), _key).dump();
}

std::string TKWAPIBase::getStringMember(const std::string& _json, const std::string& _key) const {
    return stringMemberOf(parseReply(_json).root(), _key);
}

std::int32_t TKWAPIBase::getIntegerMember(const std::string& _json, const std::string& _key) const {
    return integerMemberOf(parseReply(_json).root(), _key);
}
