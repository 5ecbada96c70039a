#include "kwMultiTransfer.h"

#include "kwAPIBase.h"
#include "kwCommonTypes.h"
#include "mpExceptions.h"

#include <curl/curl.h>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

constexpr int kPollMs = 100; // a cancel check without a wake-up is seen this late at most

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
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

// A cancel of the operation this thread runs, or the cancel check of the client that started the run. It is
// asked between two steps of the transfers, that is whenever bytes arrive and at least every kPollMs, so it
// stops a run even inside one long reply; libcurl's progress callback would ask it more often, but costs
// every transfer a quarter more of libcurl's work.
bool cancelledBy(const TKWMultiTransfer::TCancelCheck& _cancelled) {
    return TCancelScope::raised() || (_cancelled && _cancelled());
}

curl_slist* headerList(const TRESTRequest& req) {
    curl_slist* hdrs = curl_slist_append(nullptr, "Expect:");
    for (const auto& hd : req.headers) {
        std::string line = hd.name;
        // libcurl drops "Name:" with a blank value; "Name;" sends it as an empty header.
        line += hd.value.empty() ? ";" : ": ";
        if (hd.doNotEncode)
            line += hd.value;
        else
            TKWAPIBase::appendEscaped(hd.value, line);
        hdrs = curl_slist_append(hdrs, line.c_str());
    }
    if (!req.contentType.empty())
        hdrs = curl_slist_append(hdrs, ("Content-Type: " + req.contentType + "; charset=UTF-8").c_str());
    return hdrs;
}

} // namespace

// One request on its way: its easy handle (back to the pool when done) and its header list.
class TKWMultiTransfer::TActive {
public:
    TActive(TKWMultiTransfer& _owner, TRESTRequest& _req, const TRunOptions& _options)
        : fOwner(_owner), fReq(_req), fHandle(_owner.takeHandle()), fHeaders(headerList(_req)) {
        CURL* h = fHandle;
        curl_easy_setopt(h, CURLOPT_URL, fReq.fullURL.c_str());
        // Clients sharing the transfer may each have their own.
        const TTimeouts& t = _options.timeouts;
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stall.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total.count()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, fHeaders);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &fReq.responseText);
        curl_easy_setopt(h, CURLOPT_PRIVATE, this);
        // Over HTTPS the first request's ALPN tells whether the others can share its connection as streams.
        curl_easy_setopt(h, CURLOPT_PIPEWAIT, fReq.fullURL.starts_with("https:") ? 1L : 0L);
        if (fReq.method == TRESTRequest::Method::GET) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, TRESTRequest::methodName(fReq.method));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, fReq.body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fReq.body.size()));
        }
        if (curl_multi_add_handle(_owner.fMulti, h) != CURLM_OK) {
            release();
            throw EMPRESTException("Cannot start an HTTP request to " + TKWAPIBase::shownURL(fReq.fullURL));
        }
        fAdded = true;
    }
    ~TActive() { release(); }
    TActive(const TActive&) = delete;
    TActive& operator=(const TActive&) = delete;

    CURL* handle() const { return fHandle; }
    bool done() const { return fDone; }

    void finish(CURLcode _rc) {
        fDone = true;
        fReq.status = 0;
        fReq.transportError.clear();
        fReq.transportCode = _rc;
        fReq.httpVersion = 0;
        if (_rc == CURLE_OK) {
            curl_easy_getinfo(fHandle, CURLINFO_RESPONSE_CODE, &fReq.status);
            curl_easy_getinfo(fHandle, CURLINFO_HTTP_VERSION, &fReq.httpVersion);
        } else {
            fReq.transportError = curl_easy_strerror(_rc);
            fReq.responseText.clear();
        }
    }

private:
    // What points into the request is cleared before the request and the header list go away; the
    // handle keeps its fixed options for the next request.
    void release() {
        if (!fHandle)
            return;
        if (fAdded)
            curl_multi_remove_handle(fOwner.fMulti, fHandle);
        curl_easy_setopt(fHandle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(fHandle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(fHandle, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(fHandle, CURLOPT_PRIVATE, nullptr);
        curl_slist_free_all(fHeaders);
        fOwner.giveBack(fHandle);
        fHandle = nullptr;
    }

    TKWMultiTransfer& fOwner;
    TRESTRequest& fReq;
    CURL* fHandle;
    curl_slist* fHeaders;
    bool fAdded = false;
    bool fDone = false;
};

TKWMultiTransfer::TKWMultiTransfer() : fMulti(curl_multi_init()), fShare(curl_share_init()) {
    if (!fMulti || !fShare) {
        curl_multi_cleanup(fMulti);
        curl_share_cleanup(fShare);
        throw EMPRESTException("Cannot create an HTTP client");
    }
    curl_multi_setopt(fMulti, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    curl_multi_setopt(fMulti, CURLMOPT_MAXCONNECTS, kKeptConnections);
    curl_multi_setopt(fMulti, CURLMOPT_MAX_CONCURRENT_STREAMS, kMaxStreams);
    curl_multi_setopt(fMulti, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // The multi handle keeps the connections; these let a new connection skip the DNS query and resume
    // a TLS session of an earlier one.
    curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TKWMultiTransfer::~TKWMultiTransfer() {
    for (CURL* h : fIdle)
        curl_easy_cleanup(h);
    curl_multi_cleanup(fMulti);
    curl_share_cleanup(fShare);
}

void TKWMultiTransfer::wakeUp() {
    curl_multi_wakeup(fMulti);
}

void TKWMultiTransfer::setFixedOptions(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mosspost/0.4");
    curl_easy_setopt(h, CURLOPT_SHARE, fShare);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addLocalCerts);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
}

CURL* TKWMultiTransfer::takeHandle() {
    if (!fIdle.empty()) {
        CURL* h = fIdle.back();
        fIdle.pop_back();
        return h;
    }
    CURL* h = curl_easy_init();
    if (!h)
        throw EMPRESTException("Cannot create an HTTP client");
    setFixedOptions(h);
    return h;
}

void TKWMultiTransfer::giveBack(CURL* _handle) {
    // Each handle holds its own buffers: only as many are kept as a later run over HTTP/1.1 uses at once.
    if (fIdle.size() >= static_cast<std::size_t>(kMaxHostConnections)) {
        curl_easy_cleanup(_handle);
        return;
    }
    fIdle.push_back(_handle);
}

std::size_t TKWMultiTransfer::inFlightLimit(const std::vector<TRESTRequest*>& _requests) {
    // Over HTTP/1.1 more than a connection's worth of handles would only wait in libcurl's queue, each
    // with its buffers; HTTPS may multiplex, so its requests go out as streams at once.
    for (const TRESTRequest* req : _requests)
        if (req->fullURL.starts_with("https:"))
            return static_cast<std::size_t>(kMaxStreams);
    return static_cast<std::size_t>(kMaxHostConnections);
}

void TKWMultiTransfer::run(const std::vector<TRESTRequest*>& _requests, const TRunOptions& _options) {
    std::lock_guard running(fRunning);
    for (TRESTRequest* req : _requests) {
        req->responseText.clear();
        req->status = 0;
    }
    TRun pending{_requests, _options, inFlightLimit(_requests), {}};
    wait(pending);
}

// Starts waiting requests while fewer than the limit are on their way.
void TKWMultiTransfer::topUp(TRun& _run) {
    while (_run.next < _run.requests.size() && _run.active.size() < _run.limit)
        _run.active.push_back(std::make_unique<TActive>(*this, *_run.requests[_run.next++], _run.options));
}

// Hands each ended transfer its outcome and frees its handle for a waiting request.
void TKWMultiTransfer::collectFinished(TRun& _run) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(fMulti, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        TActive* done = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &done);
        if (!done)
            continue;
        done->finish(msg->data.result);
        ++_run.finished;
        if (_run.options.progress)
            _run.options.progress(_run.finished, _run.requests.size());
    }
    // Removed from the multi handle only after the messages were read: their data belongs to it.
    std::erase_if(_run.active, [](const std::unique_ptr<TActive>& _a) { return _a->done(); });
}

// Drives the transfers until every one has ended; leaving early (cancel, failure) removes them all.
void TKWMultiTransfer::wait(TRun& _run) {
    topUp(_run);
    while (!_run.active.empty()) {
        if (cancelledBy(_run.options.cancelled))
            throw EMPCancelled("Cancelled");
        int running = 0;
        if (curl_multi_perform(fMulti, &running) != CURLM_OK)
            throw EMPRESTException("The HTTP client failed while sending requests");
        collectFinished(_run);
        if (running == 0 && !_run.active.empty())
            throw EMPRESTException("The HTTP client lost a request");
        topUp(_run);
        if (running > 0 && curl_multi_poll(fMulti, nullptr, 0, kPollMs, nullptr) != CURLM_OK)
            throw EMPRESTException("The HTTP client failed while waiting for replies");
    }
    // A cancel that came with the last replies still ends the run as cancelled.
    if (cancelledBy(_run.options.cancelled))
        throw EMPCancelled("Cancelled");
}
