#include "kwAPIBase.h"

#include "kwCancel.h"
#include "kwCommonTypes.h"
#include "kwJSON.h"
#include "mpExceptions.h"

#include <algorithm>
#include <curl/curl.h>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// The bytes that libcurl's escaping leaves as they are.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Identities, counts and tokens need no escaping: they are copied without a libcurl call and its allocation.
void appendEscaped(CURL* h, const std::string& v, std::string& out) {
    if (std::all_of(v.begin(), v.end(), isUnreserved)) {
        out += v;
        return;
    }
    char* e = curl_easy_escape(h, v.c_str(), static_cast<int>(v.size()));
    if (e)
        out += e;
    curl_free(e);
}

// Ends a transfer of an operation that was cancelled; libcurl asks at least once a second, also while
// it waits for a reply.
int abortWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return TCancelScope::raised() ? 1 : 0;
}

// Adds every PEM certificate of MPD/certs to the trust store, next to the system's.
CURLcode addLocalCerts(CURL*, void* sslctx, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    std::error_code ec;
    std::filesystem::directory_iterator it(TAppFiles::dataPath() + "/certs", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        FILE* f = std::fopen(it->path().c_str(), "r");
        if (!f)
            continue;
        while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store, cert); // a duplicate is refused harmlessly
            X509_free(cert);
        }
        ERR_clear_error();
        std::fclose(f);
    }
    return CURLE_OK;
}

std::string bodyStart(const std::string& body) {
    if (body.empty())
        return "(empty reply)";
    return body.size() > 200 ? body.substr(0, 200) + "..." : body;
}

} // namespace

void TRESTRequest::setHeader(const std::string& name, const std::string& value, bool doNotEncode) {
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
    return "GET";
}

TKWAPIBase::TKWAPIBase(std::string _baseURL) : fBaseURL(std::move(_baseURL)) {
    static CurlGlobal global;
    fRESTCli = curl_easy_init();
    if (!fRESTCli)
        throw EMPRESTException("Cannot create an HTTP client");
    setHandleOptions();
}

TKWAPIBase::~TKWAPIBase() {
    curl_easy_cleanup(fRESTCli);
}

void TKWAPIBase::setTimeouts(std::chrono::milliseconds _connect, std::chrono::seconds _stall,
                             std::chrono::milliseconds _total) {
    fConnectTimeout = _connect;
    fStallTime = _stall;
    fTotalTime = _total;
    setHandleOptions();
}

// Set once, not per request: the connection cache and these stay with the handle.
void TKWAPIBase::setHandleOptions() {
    CURL* h = fRESTCli;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mosspost/0.4");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fConnectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(fStallTime.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(fTotalTime.count()));
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addLocalCerts);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

TRESTRequestPtr TKWAPIBase::createRequest() {
    return std::make_unique<TRESTRequest>();
}

std::string TKWAPIBase::buildURL(const TRESTRequest& req) const {
    std::string url = fBaseURL + "/" + req.resource;
    char sep = '?';
    for (const auto& [name, value] : req.params) {
        url += sep;
        appendEscaped(fRESTCli, name, url);
        url += '=';
        appendEscaped(fRESTCli, value, url);
        sep = '&';
    }
    return url;
}

void TKWAPIBase::perform(TRESTRequest& req) {
    TCancelScope::check();
    req.fullURL = buildURL(req);
    req.responseText.clear();
    req.status = 0;
    fLastURL = req.fullURL;
    fLastStatus = 0;
    fLastTransportError.clear();
    transfer(req);
    fLastStatus = req.status;
    if (req.status >= 300 && req.status < 500)
        RegisterGetHTTPProtocolError(req);
    if (req.status >= 500)
        throw EMPTransportError(req.status, "HTTP " + std::to_string(req.status) + " from " + req.fullURL);
}

void TKWAPIBase::transfer(TRESTRequest& req) {
    CURL* h = fRESTCli;
    curl_slist* hdrs = curl_slist_append(nullptr, "Expect:");
    for (const auto& hd : req.headers) {
        std::string line = hd.name;
        // libcurl drops "Name:" with a blank value; "Name;" sends it as an empty header.
        line += hd.value.empty() ? ";" : ": ";
        if (hd.doNotEncode)
            line += hd.value;
        else
            appendEscaped(h, hd.value, line);
        hdrs = curl_slist_append(hdrs, line.c_str());
    }
    if (!req.contentType.empty())
        hdrs = curl_slist_append(hdrs, ("Content-Type: " + req.contentType + "; charset=UTF-8").c_str());

    // The handle keeps its fixed options between requests; what points into this request is cleared
    // again before the request and its header list go away.
    struct Unhook {
        CURL* h;
        curl_slist* hdrs;
        ~Unhook() {
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
            curl_slist_free_all(hdrs);
        }
    } unhook{h, hdrs};
    curl_easy_setopt(h, CURLOPT_URL, req.fullURL.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &req.responseText);
    if (req.method == TRESTRequest::Method::GET) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, TRESTRequest::methodName(req.method));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw EMPCancelled("Cancelled");
    if (rc != CURLE_OK) {
        fLastTransportError = curl_easy_strerror(rc);
        throw EMPTransportError(0, "No reply from " + req.fullURL + ": " + fLastTransportError);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &req.status);
}

// The request body is not quoted: it may hold a message text, a challenge answer or a password.
void TKWAPIBase::RegisterGetHTTPProtocolError(const TRESTRequest& req) {
    throw EMPHTTPCodeEx(static_cast<std::int32_t>(req.status),
                        "HTTP" + std::to_string(req.status) + " Response for:" + req.fullURL + " Body:(" +
                            std::to_string(req.body.size()) + " bytes)");
}

std::string TKWAPIBase::mappedMessage(const TRESTRequest& req, long s) const {
    try {
        const TJSONDocument doc = TJSONDocument::parseObject(req.responseText);
        const auto message = doc.root().member("message");
        const auto errorMsg = doc.root().member("errorMsg");
        if (message && errorMsg)
            return "HTTP " + std::to_string(s) + " " + message->scalarText() +
                   " Error: " + errorMsg->scalarText();
    } catch (const EMPJSONError&) {
    }
    // The service did not send its error object: still say what failed and what came back.
    return "HTTP " + std::to_string(s) + " " + req.resource + " Error: " + bodyStart(req.responseText);
}

std::string TKWAPIBase::executeRequest(TRESTRequestPtr _req) {
    TRESTRequest& req = *_req;
    long s = 0;
    try {
        perform(req);
        return std::move(req.responseText);
    } catch (const EMPHTTPCodeEx& e) {
        s = e.ErrorCode();
    } catch (const EMPTransportError& e) {
        s = e.Status();
    }
    if (s < 400)
        return {};
    std::string msg = mappedMessage(req, s);
    if (s == 401) {
        if (!reauthenticate())
            throw EMPAPI401Unauthorized(401, msg);
        refreshAuthParams(req);
        perform(req); // a failure of the repeat reaches the caller as it comes
        return std::move(req.responseText);
    }
    raiseMappedHTTPError(static_cast<std::int32_t>(s), msg);
}

void TKWAPIBase::invalidReply(const std::string& detail) const {
    if (fLastStatus >= 300 && fLastStatus < 400)
        throw EMPInvalidReply("HTTP " + std::to_string(fLastStatus) + " from " + fLastURL +
                              ", redirects are not followed");
    std::string why = fLastTransportError.empty() ? detail : fLastTransportError;
    throw EMPInvalidReply("No valid reply from " + fLastURL + " (" + why + ")");
}

TJSONDocument TKWAPIBase::parseReply(const std::string& _json) const {
    try {
        return TJSONDocument::parseObject(_json);
    } catch (const EMPJSONError& e) {
        invalidReply(e.what());
    }
}

TJSONValue TKWAPIBase::memberOf(const TJSONValue& _obj, const std::string& _key) const {
    if (!_obj.isObject())
        invalidReply("Not a JSON object: " + _obj.dump().substr(0, 80));
    auto v = _obj.member(_key);
    if (!v)
        invalidReply("no member \"" + _key + "\"");
    return *v;
}

std::string TKWAPIBase::stringMemberOf(const TJSONValue& _obj, const std::string& _key) const {
    const TJSONValue v = memberOf(_obj, _key);
    if (!v.isString() && !v.isNumber())
        invalidReply("member \"" + _key + "\" is not a text");
    return v.scalarText();
}

std::int32_t TKWAPIBase::integerMemberOf(const TJSONValue& _obj, const std::string& _key) const {
    auto n = memberOf(_obj, _key).int32();
    if (!n)
        invalidReply("member \"" + _key + "\" is not an integer");
    return *n;
}

std::string TKWAPIBase::getMemberJSON(const std::string& _json, const std::string& _key) const {
    return memberOf(parseReply(_json).root(), _key).dump();
}

std::string TKWAPIBase::getStringMember(const std::string& _json, const std::string& _key) const {
    return stringMemberOf(parseReply(_json).root(), _key);
}

std::int32_t TKWAPIBase::getIntegerMember(const std::string& _json, const std::string& _key) const {
    return integerMemberOf(parseReply(_json).root(), _key);
}
