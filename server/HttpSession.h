// One client connection on the event loop: reads requests under time and size limits, hands route work
// to the worker pool, writes the replies, and closes what is too slow, too big or no longer needed.
#pragma once

#include "ConnectionLimits.h"
#include "HttpLimits.h"
#include "HttpReply.h"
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

#include <array>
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
    std::atomic<std::size_t>& bodyBytesHeld;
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
    void readHeader();
    void onHeaderBytes(boost::beast::error_code ec, std::size_t n);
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
    HttpRequest takeRequest();
    // Sends the reply; without keepAlive the connection ends after it, with drain only after reading
    // away for a moment what the client still sends, so that it sees the reply rather than a reset.
    void send(HttpReply reply, bool keepAlive, bool drain = false);
    void writeSome();
    void onSent(boost::beast::error_code ec);
    void logTimeout();
    // Takes n body bytes from the shared budget; false when it is spent.
    bool holdBody(std::size_t n);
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
    std::string client_; // the current request's, once its head is read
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
    Clock::time_point bodyStart_;
    Clock::time_point headerDeadline_;
    std::size_t bodyBytes_ = 0;
    std::size_t bodyHeld_ = 0;
    std::string logMethod_;
    std::string logPath_;
    int sentStatus_ = 0;
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    boost::beast::http::response<boost::beast::http::string_body> reply_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> serializer_;
    std::size_t drained_ = 0;
    std::array<char, 16 * 1024> scratch_{};
};

} // namespace mosspost::server
