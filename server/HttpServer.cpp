/*
 * Accepts TCP connections on one strand, caps them in total and per address, and hands each one to
 * an HttpSession over plain TCP or TLS; all sessions share the SessionContext built in the
 * constructor. run drives the io_context on the calling thread and on loopThreads minus one extra
 * threads. stop closes the acceptor on its strand, asks the registry to stop every session, and
 * starts a watchdog that stops the loop if work outlasts shutdownGrace. A connection over a cap
 * still gets a session that answers 503, up to maxRefusing at once; past that it is simply closed.
 */
#include "HttpServer.h"

#include "TlsStream.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include <stdexcept>
#include <vector>

namespace mosspost::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long to wait before accepting again after an accept error.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Forward secrecy and authenticated encryption only: ECDHE with AES-GCM or ChaCha20-Poly1305.
constexpr const char* kTls12Suites = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                     "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                     "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// TLS 1.0 and 1.1 are turned off by options and also by a 1.2 minimum protocol version. Any
// failure in this setup throws std::runtime_error, so a bad certificate or key stops construction
// of the server.
std::unique_ptr<net::ssl::context> makeTlsContext(const TlsFiles& files) {
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1);
    SSL_CTX* native = ctx->native_handle();
    // Set here rather than left to the system's OpenSSL configuration, which may allow CBC suites.
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native, kTls12Suites) != 1 ||
        SSL_CTX_set_ciphersuites(native, kTls13Suites) != 1) {
        throw std::runtime_error("cannot set up TLS: the cipher suites are not available");
    }
    try {
        ctx->use_certificate_chain_file(files.cert.string());
        ctx->use_private_key_file(files.key.string(), net::ssl::context::pem);
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("cannot set up TLS with the given certificate and key: " +
                                 std::string(e.what()));
    }
    // Loading the key does not by itself prove it matches the certificate; this check does.
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
        throw std::runtime_error("cannot set up TLS: the key does not belong to the certificate");
    }
    // OpenSSL's record buffers are given back between records: an idle connection holds none.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    return ctx;
}

} // namespace

// refusing_ gets 0 as its per-address cap, the value HttpLimits documents as no cap, so only
// maxRefusing bounds it. The acceptor and the retry timer are bound to acceptStrand_, so accept
// handlers and stop's close never run at the same time.
HttpServer::HttpServer(const Router& router, const RequestLog& log, const HttpLimits& limits,
                       const std::optional<TlsFiles>& tls, const TrustedProxies& proxies)
    : limits_(limits), connections_(limits.maxConnections, limits.maxPerAddress),
      refusing_(limits.maxRefusing, 0), tls_(tls ? makeTlsContext(*tls) : nullptr),
      acceptStrand_(net::make_strand(loop_)), acceptor_(acceptStrand_), acceptRetry_(acceptStrand_),
      bodies_(limits.maxBodyBytesHeld, limits.maxBodyBytesPerAddress),
      workers_(limits.workers, limits.maxQueued), keyWork_(limits.keyWorkers, limits.maxKeyQueued),
      proxies_(proxies), context_{router,    workers_, loopShare_, log,     limits_,
                                  registry_, bodies_,  keyWork_,   proxies_} {}

// Setting finished_ wakes a watchdog that is still waiting, so the join does not sit out the whole
// grace period when run never returned.
HttpServer::~HttpServer() {
    stop();
    {
        std::lock_guard lock(stopMutex_);
        finished_ = true;
    }
    stopWake_.notify_all();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
}

// Only the first resolved endpoint is used. The returned port comes from the bound socket, so port
// 0 reports the port the system chose.
int HttpServer::bind(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    try {
        tcp::resolver resolver(loop_);
        const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive);
        const tcp::endpoint endpoint = found.begin()->endpoint();
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
        return acceptor_.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("cannot listen on " + where + ": " + e.code().message());
    }
}

// The first accept is posted onto the accept strand, not called directly. run returns once loop_
// runs out of work or the watchdog stops it.
void HttpServer::run(std::size_t loopThreads) {
    loopShare_.setLoopThreads(loopThreads);
    net::post(acceptStrand_, [this] { accept(); });
    std::vector<std::thread> extra;
    for (std::size_t i = 1; i < loopThreads; ++i) {
        extra.emplace_back([this] { loop_.run(); });
    }
    loop_.run();
    for (auto& t : extra) {
        t.join();
    }
    {
        std::lock_guard lock(stopMutex_);
        // Marks the end of serving for the watchdog, which then returns without warning.
        finished_ = true;
    }
    stopWake_.notify_all();
}

void HttpServer::stop() {
    {
        std::lock_guard lock(stopMutex_);
        // Only the first call does the work, so a later call, including the one from the
        // destructor, starts no second watchdog.
        if (stopRequested_) {
            return;
        }
        stopRequested_ = true;
    }
    net::post(acceptStrand_, [this] {
        boost::system::error_code ignored; // closing is all that is wanted; it cannot fail usefully
        acceptor_.close(ignored);
        acceptRetry_.cancel();
    });
    // Sessions are stopped from this thread; each one posts its own shutdown onto its executor.
    registry_.stopAll();
    watchdog_ = std::thread([this] { watchShutdown(); });
}

void HttpServer::watchShutdown() {
    std::unique_lock lock(stopMutex_);
    // wait_for with a predicate returns false only when the grace ran out with finished_ still
    // false. loop_.stop then makes run return in all its threads.
    if (!stopWake_.wait_for(lock, limits_.shutdownGrace, [this] { return finished_; })) {
        spdlog::warn("requests still running after {}s; stopping without them",
                     limits_.shutdownGrace.count());
        loop_.stop();
    }
}

void HttpServer::accept() {
    // Every accepted socket gets a strand of its own, so one session's handlers never run at the
    // same time.
    acceptor_.async_accept(net::make_strand(loop_), [this](boost::beast::error_code ec, tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

void HttpServer::onAccept(boost::beast::error_code ec, tcp::socket socket) {
    // Once stop has closed the acceptor, the pending accept completes here and nothing is
    // re-armed.
    if (!acceptor_.is_open()) {
        return;
    }
    if (ec) {
        // Out of descriptors, most likely: wait a moment instead of spinning on the error.
        spdlog::warn("accepting a connection failed: {}", ec.message());
        acceptRetry_.expires_after(kAcceptPause);
        acceptRetry_.async_wait([this](boost::beast::error_code waitError) {
            // A timer cancelled by stop completes with an error, so no new accept is started.
            if (!waitError) {
                accept();
            }
        });
        return;
    }
    boost::beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    // A socket whose peer address cannot be read is dropped, and accepting goes on.
    if (!peerError) {
        socket.set_option(tcp::no_delay(true), peerError);
        ConnectionLimits::Ticket ticket;
        // Admission is counted by the peer's own address string, not by a proxy-named client.
        const auto verdict = connections_.admit(peer.address().to_string(), ticket);
        if (verdict == ConnectionLimits::Verdict::Admitted) {
            startSession(std::move(socket), std::move(ticket), peer.address().to_string(), std::nullopt);
        } else if (refusing_.admit(peer.address().to_string(), ticket) ==
                   ConnectionLimits::Verdict::Admitted) {
            startSession(std::move(socket), std::move(ticket), peer.address().to_string(),
                         verdict == ConnectionLimits::Verdict::TooMany
                             ? "the server is at its connection limit; try again later"
                             : "too many connections from your address; close some and try again");
        }
        // Beyond both caps the socket just closes here.
    }
    // Re-armed for each outcome of a successful accept; after an error it is re-armed through the
    // timer.
    accept();
}

// The stream type is picked at run time by whether a TLS context exists. Plain sessions get a null
// context.
void HttpServer::startSession(tcp::socket socket, ConnectionLimits::Ticket ticket, std::string peer,
                              std::optional<std::string> refusal) {
    if (tls_) {
        std::make_shared<HttpSession<TlsStream>>(std::move(socket), tls_.get(), context_, std::move(ticket),
                                                 std::move(peer), std::move(refusal))
            ->start();
    } else {
        std::make_shared<HttpSession<boost::beast::tcp_stream>>(
            std::move(socket), nullptr, context_, std::move(ticket), std::move(peer), std::move(refusal))
            ->start();
    }
}

} // namespace mosspost::server
