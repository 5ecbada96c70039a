// Runs REST requests at once over one libcurl multi handle, which keeps the connections, DNS answers and
// TLS sessions of all of them: HTTP/1.1 over a few connections to a host, HTTP/2 (offered by ALPN on
// HTTPS) as many streams on one connection.
#pragma once

#include "kwCancel.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using CURL = void;
using CURLM = void;
using CURLSH = void;
class TRESTRequest;

// One per service client by default; clients given the same one share its connections, so that a cipher
// call after a drop read goes out on a connection (or HTTP/2 stream) that is already open. A run holds the
// transfer to itself: clients of one transfer on several threads take turns.
class TKWMultiTransfer {
public:
    // Connections to one host at most; further requests wait for one to be free.
    static constexpr long kMaxHostConnections = 8;
    // Idle connections kept: a full set for the service and one for the cipher service. libcurl's own
    // cache shrinks with the handles still added, so the last replies of a run closed connections the next
    // run had to open again.
    static constexpr long kKeptConnections = 2 * kMaxHostConnections;
    // Requests at once on one HTTP/2 connection.
    static constexpr long kMaxStreams = 100;

    struct TTimeouts {
        std::chrono::milliseconds connect;
        std::chrono::seconds stall; // less than one byte per second for this long
        std::chrono::milliseconds total;
    };
    // Asked while requests run, from the running thread; true stops them all.
    using TCancelCheck = std::function<bool()>;
    // Told after each finished transfer of a run: how many of how many have ended.
    using TProgress = std::function<void(std::size_t _done, std::size_t _total)>;
    // What the client that starts a run asks of it.
    struct TRunOptions {
        TTimeouts timeouts;
        TCancelCheck cancelled; // none: only the thread's cancel scope stops the run
        TProgress progress;     // none: nobody is told
    };

    TKWMultiTransfer();
    ~TKWMultiTransfer();
    TKWMultiTransfer(const TKWMultiTransfer&) = delete;
    TKWMultiTransfer& operator=(const TKWMultiTransfer&) = delete;

    // Makes a waiting run look at its cancel check at once; may be called from any thread.
    void wakeUp();

    // Sends every request (its fullURL already built) and returns when each has its status, reply text
    // and HTTP version, or its transportError and status 0. Raises EMPCancelled, with no request left
    // running, when the cancel check answers true.
    void run(const std::vector<TRESTRequest*>& _requests, const TRunOptions& _options);

private:
    class TActive;
    // One run: its requests in order, those on their way (at most limit), how far it got.
    struct TRun {
        const std::vector<TRESTRequest*>& requests;
        const TRunOptions& options;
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

    std::mutex fRunning;
    CURLM* fMulti;
    CURLSH* fShare;
    std::vector<CURL*> fIdle; // easy handles with their fixed options, kept for the next run
};
