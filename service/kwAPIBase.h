// The REST call frame: requests alone or many at once over a libcurl multi handle (the client's own, or one
// it shares with other clients), HTTP error statuses turned into the exception tree, one re-login on 401.
#pragma once

#include "kwJSON.h"
#include "kwMultiTransfer.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TRESTRequest {
public:
    enum class Method { GET, POST, PUT, DELETE };
    struct Header {
        std::string name;
        std::string value;
        bool doNotEncode;
    };

    std::string resource;
    Method method = Method::GET;
    std::vector<std::pair<std::string, std::string>> params; // query, URL-encoded when sent
    std::vector<Header> headers;
    std::string body; // UTF-8
    std::string contentType;
    // A request that may be sent again when its connection is lost: reads, and POSTs that change nothing.
    bool idempotent = false;

    void addParameter(const std::string& name, const std::string& value) { params.emplace_back(name, value); }
    // Replaces a header of the same name, else adds it.
    void setHeader(const std::string& name, const std::string& value, bool doNotEncode);
    const Header* findHeader(const std::string& name) const;
    void setBody(std::string _body, std::string _contentType = "application/json") {
        body = std::move(_body);
        contentType = std::move(_contentType);
    }
    static const char* methodName(Method m);

    bool retryable() const { return method == Method::GET || idempotent; }

    // Filled by the transport.
    long status = 0;
    std::string responseText;
    std::string fullURL;
    std::string transportError; // why no reply came (status 0)
    int transportCode = 0;      // libcurl's code for it
    long httpVersion = 0;       // of the reply (CURL_HTTP_VERSION_*)
};
using TRESTRequestPtr = std::unique_ptr<TRESTRequest>;

// How one request of a batch ended: what executeRequest would have returned, or what it would have raised.
struct TRESTResult {
    std::string reply;
    std::exception_ptr failure;
    // For the message of a reply that cannot be read.
    std::string url;
    long status = 0;
    std::string transportError;
};

class TKWAPIBase {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    // A transfer moving less than one byte per second for this long is aborted.
    static constexpr std::chrono::seconds kStallTime{60};
    // No request may take longer than this in all, however slowly its reply trickles in.
    static constexpr std::chrono::seconds kTotalTime{120};

    // Without a transfer the client makes its own; with one it shares that one's connections.
    explicit TKWAPIBase(std::string _baseURL, std::shared_ptr<TKWMultiTransfer> _transfer = nullptr);
    virtual ~TKWAPIBase();
    TKWAPIBase(const TKWAPIBase&) = delete;
    TKWAPIBase& operator=(const TKWAPIBase&) = delete;

    const std::string& BaseURL() const { return fBaseURL; }
    void setTimeouts(std::chrono::milliseconds _connect, std::chrono::seconds _stall,
                     std::chrono::milliseconds _total = kTotalTime);

    virtual bool reauthenticate() = 0;
    virtual void refreshAuthParams(TRESTRequest& _req) = 0;
    // Runs the request; returns the reply body, "" for 3xx or no reply; raises mapped errors.
    std::string executeRequest(TRESTRequestPtr _req);
    // Runs the requests at once, each ending as executeRequest one after the other in this order would.
    // Refusals by 401 lead to one re-login, then only they are sent again: the first of them ends as
    // executeRequest's repeat, the others as first attempts with the fresh token. Reads whose connection was
    // lost are sent again. Raises only EMPCancelled (and what the re-login raises); every other failure
    // stays with its request.
    std::vector<TRESTResult> executeAll(std::vector<TRESTRequestPtr> _reqs);
    // Asked while requests run; true stops them with EMPCancelled. Set from the thread that sends.
    void setCancelCheck(std::function<bool()> _cancelled);
    // Told how many requests of a batch have their replies, as they come; none to stop telling.
    void setProgress(std::function<void(std::size_t _done, std::size_t _total)> _progress);
    // Makes running requests look at the cancel check at once; may be called from any thread.
    void wakeUp();
    // The HTTP version of the last reply (CURL_HTTP_VERSION_1_1, _2_0, ...).
    long lastHttpVersion() const { return fLastHttpVersion; }
    // The transfer this client sends through, for clients that are to share its connections.
    const std::shared_ptr<TKWMultiTransfer>& transfer() const { return fTransfer; }
    virtual TRESTRequestPtr createRequest();
    [[noreturn]] void RegisterGetHTTPProtocolError(const TRESTRequest& _req);

    // A URL as error texts show it: the values of its query and any user name or password in it are
    // replaced by an ellipsis, since the cipher service's key request carries the pass phrase there.
    static std::string shownURL(const std::string& _url);

    static std::string boolAsText(bool _b) { return _b ? "TRUE" : "FALSE"; }
    // Percent-encodes what is not an unreserved URL byte and appends it.
    static void appendEscaped(const std::string& _value, std::string& _out);
    std::string getStringMember(const std::string& _json, const std::string& _key) const;
    std::string getMemberJSON(const std::string& _json, const std::string& _key) const;
    std::int32_t getIntegerMember(const std::string& _json, const std::string& _key) const;

protected:
    // Fills a record from a reply text; an empty or malformed reply raises EMPInvalidReply.
    template <class Record> void readReply(Record& _rec, const std::string& _json) const {
        try {
            _rec.setFromJSONString(_json);
        } catch (const std::exception& e) {
            invalidReply(e.what());
        }
    }
    [[noreturn]] void invalidReply(const std::string& _detail) const;
    // Makes the messages of invalidReply name this batch result's request.
    void readingReplyOf(const TRESTResult& _result);

    // The same readings on a reply parsed once, for operations that read several members: a large
    // reply is then parsed once instead of once per member.
    TJSONDocument parseReply(const std::string& _json) const;
    TJSONValue memberOf(const TJSONValue& _obj, const std::string& _key) const;
    std::string stringMemberOf(const TJSONValue& _obj, const std::string& _key) const;
    std::int32_t integerMemberOf(const TJSONValue& _obj, const std::string& _key) const;

    // Sends the requests at once over libcurl and fills each one's status and reply text, or its
    // transport error. Virtual so that the fuzz harnesses can answer without a network.
    virtual void transferAll(const std::vector<TRESTRequest*>& _reqs);

private:
    // transferAll, then once more for reads whose connection was lost, a few times at most.
    void send(std::vector<TRESTRequest*> _reqs);
    // The first attempt: 3xx and no reply give "", 4xx and 5xx their mapped exception.
    TRESTResult settle(TRESTRequest& _req) const;
    // The repeat after a re-login: its failure is raised as it comes, unmapped.
    TRESTResult settleRepeat(TRESTRequest& _req);
    std::string buildURL(const TRESTRequest& _req) const;
    std::string mappedMessage(const TRESTRequest& _req, long _status) const;

    std::string fBaseURL;
    std::shared_ptr<TKWMultiTransfer> fTransfer;
    TKWMultiTransfer::TRunOptions fRunOptions;
    long fLastHttpVersion = 0;
    std::string fLastURL; // whole: never shown without shownURL
    long fLastStatus = 0;
    std::string fLastTransportError;
};
