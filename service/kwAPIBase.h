// The REST call frame: one libcurl handle per service client, synchronous requests,
// HTTP error statuses turned into the exception tree, one re-login on 401.
#pragma once

#include "kwJSON.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using CURL = void;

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

    void addParameter(const std::string& name, const std::string& value) { params.emplace_back(name, value); }
    // Replaces a header of the same name, else adds it.
    void setHeader(const std::string& name, const std::string& value, bool doNotEncode);
    const Header* findHeader(const std::string& name) const;
    void setBody(std::string _body, std::string _contentType = "application/json") {
        body = std::move(_body);
        contentType = std::move(_contentType);
    }
    static const char* methodName(Method m);

    // Filled by the transport.
    long status = 0;
    std::string responseText;
    std::string fullURL;
};
using TRESTRequestPtr = std::unique_ptr<TRESTRequest>;

class TKWAPIBase {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    // A transfer moving less than one byte per second for this long is aborted.
    static constexpr std::chrono::seconds kStallTime{60};
    // No request may take longer than this in all, however slowly its reply trickles in.
    static constexpr std::chrono::seconds kTotalTime{120};

    explicit TKWAPIBase(std::string _baseURL);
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
    virtual TRESTRequestPtr createRequest();
    [[noreturn]] void RegisterGetHTTPProtocolError(const TRESTRequest& _req);

    // A URL as error texts show it: the values of its query and any user name or password in it are
    // replaced by an ellipsis, since the cipher service's key request carries the pass phrase there.
    static std::string shownURL(const std::string& _url);

    static std::string boolAsText(bool _b) { return _b ? "TRUE" : "FALSE"; }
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

    // The same readings on a reply parsed once, for operations that read several members: a large
    // reply is then parsed once instead of once per member.
    TJSONDocument parseReply(const std::string& _json) const;
    TJSONValue memberOf(const TJSONValue& _obj, const std::string& _key) const;
    std::string stringMemberOf(const TJSONValue& _obj, const std::string& _key) const;
    std::int32_t integerMemberOf(const TJSONValue& _obj, const std::string& _key) const;

    // Sends the request over libcurl and fills its status and reply text; no reply raises
    // EMPTransportError. Virtual so that the fuzz harnesses can answer without a network.
    virtual void transfer(TRESTRequest& _req);

private:
    // Runs once: throws EMPHTTPCodeEx (via the hook) for 300..499, EMPTransportError for the rest.
    void perform(TRESTRequest& _req);
    std::string buildURL(const TRESTRequest& _req) const;
    void setHandleOptions();
    std::string mappedMessage(const TRESTRequest& _req, long _status) const;

    std::string fBaseURL;
    CURL* fRESTCli;
    std::chrono::milliseconds fConnectTimeout = kConnectTimeout;
    std::chrono::seconds fStallTime = kStallTime;
    std::chrono::milliseconds fTotalTime = kTotalTime;
    std::string fLastURL; // as shownURL gives it
    long fLastStatus = 0;
    std::string fLastTransportError;
};
