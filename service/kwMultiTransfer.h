// Runs REST requests at once over one libcurl multi handle, which keeps the connections, DNS answers and
// TLS sessions of all of them: HTTP/1.1 over a few connections to a host, HTTP/2 (offered by ALPN on
// HTTPS) as many streams on one connection.
#pragma once

#include "kwCancel.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using CURL = void;
using CURLM = void;
using CURLSH = void;
class TRESTRequest;

class TKWMultiTransfer {
public:
    // Connections to one host at most; further requests wait for one to be free.
    static constexpr long kMaxHostConnections = 8;
    // Requests at once on one HTTP/2 connection.
    static constexpr long kMaxStreams = 100;

    struct TTimeouts {
        std::chrono::milliseconds connect;
        std::chrono::seconds stall; // less than one byte per second for this long
        std::chrono::milliseconds total;
    };
    // Asked while requests run, from this thread; true stops them all.
    using TCancelCheck = std::function<bool()>;

    TKWMultiTransfer();
    ~TKWMultiTransfer();
    TKWMultiTransfer(const TKWMultiTransfer&) = delete;
    TKWMultiTransfer& operator=(const TKWMultiTransfer&) = delete;

    // Applies to the next requests; called between runs, never during one.
    void setTimeouts(const TTimeouts& _timeouts);
    void setCancelCheck(TCancelCheck _cancelled) { fCancelled = std::move(_cancelled); }
    // Told after each finished transfer of a run: how many of how many have ended; none to stop telling.
    using TProgress = std::function<void(std::size_t _done, std::size_t _total)>;
    void setProgress(TProgress _progress) { fProgress = std::move(_progress); }
    // Makes a waiting run look at its cancel check at once; may be called from any thread.
    void wakeUp();

    // Sends every request (its fullURL already built) and returns when each has its status and reply
    // text, or its transportError and status 0. Raises EMPCancelled, with no request left running, when
    // the cancel check answers true.
    void run(const std::vector<TRESTRequest*>& _requests);

    // The protocol version libcurl reports for the last reply of a request of the last run
    // (CURL_HTTP_VERSION_*).
    long lastHttpVersion() const { return fLastHttpVersion; }

private:
    class TActive;
    // One run: its requests in order, those on their way (at most limit), how far it got.
    struct TRun {
        const std::vector<TRESTRequest*>& requests;
        std::size_t limit;
        std::vector<std::unique_ptr<TActive>> active;
        std::size_t next = 0;
        std::size_t finished = 0;
    };

    CURL* takeHandle();
    void giveBack(CURL* _handle);
    void setFixedOptions(CURL* _handle) const;
    static std::size_t inFlightLimit(const std::vector<TRESTRequest*>& _requests);
    void topUp(TRun& _run);
    void collectFinished(TRun& _run);
    void wait(TRun& _run);
    bool cancelled() const { return TCancelScope::raised() || (fCancelled && fCancelled()); }

    CURLM* fMulti;
    CURLSH* fShare;
    std::vector<CURL*> fIdle; // easy handles with their fixed options, kept for the next run
    TTimeouts fTimeouts;
    TCancelCheck fCancelled;
    TProgress fProgress;
    long fLastHttpVersion = 0;
};
