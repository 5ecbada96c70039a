// One client connection on the event loop: reads requests under time and size limits, hands route work
// to the worker pool, writes the replies, and closes what is too slow, too big or no longer needed.
#pragma once

#include "BodyBudget.h"
#include "ConnectionLimits.h"
#include "HttpLimits.h"
#include "HttpReply.h"
#include "KeyWorkPool.h"
#include "LoopShare.h"
#include "RequestLog.h"
#include "Router.h"
#include "SessionRegistry.h"
#include "TrustedProxies.h"
#include "WorkerPool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace mosspost::server {

// What every connection shares; owned by the server, which outlives its connections.
struct SessionContext {
    const Router& router;
    WorkerPool& workers;
    LoopShare& loopShare;
    const RequestLog& log;
    const HttpLimits& limits;
    SessionRegistry& registry;
    BodyBudget& bodies;
    KeyWorkPool& keyWork;
    const TrustedProxies& proxies;
};

template <class Stream>
class HttpSession : public SessionControl, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    // refusal: why a connection over a cap is refused; its request is read and answered 503.
    // tls: the server's TLS context when Stream is a TLS stream, else unused.
    HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls, SessionContext& context,
                ConnectionLimits::Ticket ticket, std::string peer, std::optional<std::string> refusal);
    ~HttpSession() override;

    void start();
    void stop() override;

private:
    using Clock = std::chrono::steady_clock;
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    enum class State { Opening, Idle, Header, Body, Working, Writing, Closing };

    boost::beast::tcp_stream& tcp();
    void handshake();
    void awaitRequest();
    // Between requests nothing is buffered: the first byte of the next request is read into a byte of
    // its own, and only then is a read buffer made.
    void awaitFirstByte();
    // Makes the request's buffer, with the first byte in it (and on a plain connection what else has come).
    void takeFirstByte();
    void readHeader();
    // n bytes read into the buffer's prepared room; arrived: whether any byte came at all.
    void onHeaderBytes(boost::beast::error_code ec, std::size_t n, bool arrived);
    void parseHeader(std::size_t headerEnd);
    // What the log names a request by, even one that cannot be parsed.
    void noteRequestLine(std::size_t headerEnd);
    void routeRequest();
    // Every X-Forwarded-For line of the request, in order, joined by commas.
    std::string forwardedFor() const;
    void continueThenReadBody();
    void readBody();
    void onBodyBytes(boost::beast::error_code ec, std::size_t n);
    void dispatch();
    void runOnWorker(const Route& route, HttpRequest request);
    void startWaiting(const Route& route, HttpRequest request);
    void runKeyWork(const Route& route, HttpRequest request);
    HttpRequest takeRequest();
    // Sends the reply; without keepAlive the connection ends after it, with drain only after reading
    // away for a moment what the client still sends, so that it sees the reply rather than a reset.
    void send(HttpReply reply, bool keepAlive, bool drain = false);
    // The reply's head as text; the body is written from where it is, beside the head.
    static std::string headText(boost::beast::http::response<boost::beast::http::string_body>& reply,
                                boost::beast::error_code& ec);
    void writeSome();
    void onSent(boost::beast::error_code ec);
    void logTimeout();
    // Holds body bytes up to total in the shared budget; false when the budget or the client's share
    // of it is spent.
    bool holdBody(std::size_t total);
    void releaseBody();
    void drainThenClose();
    void drainMore();
    void closeGracefully();
    void close();
    void onStop();

    Stream stream_;
    SessionContext& context_;
    ConnectionLimits::Ticket ticket_;
    std::string peer_;
    // The current request's client (once its head is read) and the share of the per-address rules it
    // counts under.
    std::string client_;
    std::string clientNetwork_;
    std::optional<std::string> refusal_;
    std::uint64_t id_ = 0;
    State state_ = State::Opening;
    bool stopping_ = false;
    bool firstRequest_ = true;
    bool keepAlive_ = false;
    bool drain_ = false;
    const Route* route_ = nullptr;
    Clock::time_point opened_;
    Clock::time_point started_;
    Clock::time_point bodyDeadline_;
    Clock::time_point headerDeadline_;
    std::size_t bodyHeld_ = 0;
    std::string logMethod_;
    std::string logPath_;
    int sentStatus_ = 0;
    // The request being read; both are given back while the connection is idle.
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    char firstByte_ = 0;
    std::string wire_; // the head of the reply being written, empty otherwise
    std::string body_; // the body of the reply being written, empty otherwise
    std::size_t written_ = 0;
    std::size_t drained_ = 0;
};

} // namespace mosspost::server
