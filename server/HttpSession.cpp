/*
 * Carries one connection through its life: an optional TLS handshake, then a loop of reading a
 * request head into buffer_, parsing and routing it, and reading the body under a byte budget and
 * a rate-based deadline. The endpoint then runs on the loop, on a LoopShare turn, through a
 * waiting hook, on the worker pool or on the key pool, and the reply is written before the session
 * waits for the next request or closes. state_ lets stop close idle connections at once while busy
 * ones finish. Handlers run on the stream's executor and hold shared_from_this, so the session
 * lives while any operation is pending. Body bytes are counted against the shared BodyBudget per
 * client network from the declared length on, and given back when the reply is sent or the
 * connection closes.
 */
#include "HttpSession.h"

#include "ClientAddress.h"
#include "Endpoint.h"
#include "TlsStream.h"
#include "rules/Limits.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <type_traits>

namespace mosspost::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

using PlainStream = beast::tcp_stream;

// A request head ends at its first empty line.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::chrono::seconds kTlsCloseTime{2};

// A line that starts with a space or tab continues the one before: obsolete, and a way to smuggle
// a header past a proxy that reads it differently.
bool hasFoldedLine(std::string_view head) {
    // For "Host: a\r\n x\r\n\r\n" this finds a continuation line and returns true. The bound check
    // keeps the look-ahead inside the head.
    for (auto at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) {
            return true;
        }
    }
    return false;
}

bool isTimeout(const beast::error_code& ec) {
    return ec == beast::error::timeout;
}

// 503 with Retry-After of one second, used when a shared pool or budget is full.
HttpReply busy(const std::string& resource, const std::string& reason) {
    HttpReply reply = Endpoint::error(503, resource, reason);
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

} // namespace

// tls is null for plain sessions and is only dereferenced for the TLS stream type.
template <class Stream> Stream openStream(net::ip::tcp::socket socket, net::ssl::context* tls) {
    if constexpr (std::is_same_v<Stream, PlainStream>) {
        return Stream(std::move(socket));
    } else {
        return Stream(std::move(socket), *tls);
    }
}

template <class Stream>
HttpSession<Stream>::HttpSession(net::ip::tcp::socket socket, net::ssl::context* tls, SessionContext& context,
                                 ConnectionLimits::Ticket ticket, std::string peer,
                                 std::optional<std::string> refusal)
    : stream_(openStream<Stream>(std::move(socket), tls)), context_(context), ticket_(std::move(ticket)),
      peer_(std::move(peer)), refusal_(std::move(refusal)), opened_(Clock::now()) {}

// Gives back any body budget still held and leaves the registry. An id of 0 means start never
// registered the session.
template <class Stream> HttpSession<Stream>::~HttpSession() {
    releaseBody();
    if (id_ != 0) {
        context_.registry.remove(id_);
    }
}

template <class Stream> beast::tcp_stream& HttpSession<Stream>::tcp() {
    return beast::get_lowest_layer(stream_);
}

template <class Stream> void HttpSession<Stream>::start() {
    id_ = context_.registry.add(this->weak_from_this());
    // The first deadline counts from when the connection opened, so the TLS handshake and the
    // first head share one headerTimeout.
    headerDeadline_ = opened_ + context_.limits.headerTimeout;
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
        // Registered before this check, so a stop either finds this session or is seen here.
        if (self->stopping_ || self->context_.registry.stopping()) {
            self->close();
        } else {
            self->handshake();
        }
    });
}

template <class Stream> void HttpSession<Stream>::stop() {
    // Posted rather than run directly, so stopping_ and state_ are touched only on the stream's
    // executor.
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->onStop(); });
}

template <class Stream> void HttpSession<Stream>::onStop() {
    stopping_ = true;
    // A connection between requests holds nothing in flight; the others finish their request first.
    if (state_ == State::Opening || state_ == State::Idle) {
        close();
    }
}

template <class Stream> void HttpSession<Stream>::handshake() {
    if constexpr (std::is_same_v<Stream, PlainStream>) {
        awaitRequest();
    } else {
        // The TLS handshake uses the same deadline as the first head.
        tcp().expires_at(headerDeadline_);
        stream_.async_handshake(net::ssl::stream_base::server,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    // A stop that arrived during the handshake ends the session
                                    // here instead of waiting for a request.
                                    if (ec || self->stopping_) {
                                        self->close();
                                        return;
                                    }
                                    self->awaitRequest();
                                });
    }
}

template <class Stream> void HttpSession<Stream>::awaitRequest() {
    // Per-request fields are reset. The log shows "-" until a request line has been seen.
    parser_.reset();
    route_ = nullptr;
    logMethod_ = "-";
    logPath_ = "-";
    if (buffer_.size() > 0) {
        // The client sent the next request before this reply (pipelining).
        state_ = State::Header;
        started_ = Clock::now();
        headerDeadline_ = started_ + context_.limits.headerTimeout;
        return readHeader();
    }
    state_ = State::Idle;
    // The first request keeps the deadline set in start, counted from when the connection opened.
    if (!firstRequest_) {
        headerDeadline_ = Clock::now() + context_.limits.idleTimeout;
    }
    // An idle connection holds no buffers: many clients keep one open for good.
    buffer_.shrink_to_fit();
    // Swapping with empty strings frees their storage, which clear alone would keep.
    std::string().swap(client_);
    std::string().swap(clientNetwork_);
    awaitFirstByte();
}

template <class Stream> void HttpSession<Stream>::awaitFirstByte() {
    tcp().expires_at(headerDeadline_);
    // A one-byte read, so an idle connection holds no read buffer while it waits out the idle or
    // head deadline.
    stream_.async_read_some(net::buffer(&firstByte_, 1),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (n > 0) {
                                    self->takeFirstByte();
                                }
                                // n is passed as 0 because takeFirstByte already committed the
                                // byte, while arrived still moves an idle session to Header.
                                self->onHeaderBytes(ec, 0, n > 0);
                            });
}

template <class Stream> void HttpSession<Stream>::takeFirstByte() {
    // The buffer is made once, at the size of a read, so that the rest of the head needs no larger one.
    const std::size_t chunk = std::min(kReadChunk, context_.limits.maxHeaderBytes + kHeaderEnd.size());
    buffer_.commit(net::buffer_copy(buffer_.prepare(chunk), net::buffer(&firstByte_, 1)));
    if constexpr (std::is_same_v<Stream, PlainStream>) {
        // The rest of the request came with its first byte, as a rule: taken now, without waiting for the
        // loop again. Nothing there yet, or a failure, leaves it to the next read to wait or to see.
        auto& socket = tcp().socket();
        beast::error_code ec;
        // In non-blocking mode read_some returns at once with would_block when nothing is there,
        // and commits 0 bytes.
        if (!socket.non_blocking()) {
            socket.non_blocking(true, ec);
        }
        if (!ec) {
            // One less than chunk, because the first byte already sits in the buffer.
            buffer_.commit(socket.read_some(buffer_.prepare(chunk - 1), ec));
        }
    }
}

template <class Stream> void HttpSession<Stream>::readHeader() {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    // Empty lines before a request line are allowed and skipped.
    const auto leading = std::min(data.find_first_not_of("\r\n"), data.size());
    if (leading > 0) {
        buffer_.consume(leading);
        // After skipping, the head is searched again from its new start.
        return readHeader();
    }
    const auto end = data.find(kHeaderEnd);
    if (end != std::string_view::npos) {
        // The parser is given the head through its terminator, and nothing after it.
        return parseHeader(end + kHeaderEnd.size());
    }
    // The head may take at most maxHeaderBytes plus its 4-byte terminator: 32772 bytes with the
    // defaults.
    if (data.size() >= context_.limits.maxHeaderBytes + kHeaderEnd.size()) {
        noteRequestLine(data.size());
        return send(Endpoint::error(431, Endpoint::resourceOf(logPath_),
                                    "the request head is larger than " +
                                        std::to_string(context_.limits.maxHeaderBytes) + " bytes"),
                    false, true);
    }
    tcp().expires_at(headerDeadline_);
    // The read size shrinks as the head grows, so the buffer never holds more than the head limit.
    const std::size_t room = context_.limits.maxHeaderBytes + kHeaderEnd.size() - data.size();
    stream_.async_read_some(buffer_.prepare(std::min(room, kReadChunk)),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                self->onHeaderBytes(ec, n, n > 0);
                            });
}

template <class Stream>
void HttpSession<Stream>::onHeaderBytes(beast::error_code ec, std::size_t n, bool arrived) {
    buffer_.commit(n);
    if (arrived && state_ == State::Idle) {
        state_ = State::Header;
        started_ = Clock::now();
        // The first request's head is due a fixed time after the connection opened.
        headerDeadline_ = (firstRequest_ ? opened_ : started_) + context_.limits.headerTimeout;
    }
    if (ec) {
        // Only a timeout during a head is logged. An idle connection that times out closes
        // silently.
        if (isTimeout(ec) && state_ == State::Header) {
            noteRequestLine(buffer_.size());
            logTimeout();
        }
        return close();
    }
    readHeader();
}

// Best-effort extraction for the log and for the error resource: a line without a space leaves
// method and path as "-".
template <class Stream> void HttpSession<Stream>::noteRequestLine(std::size_t headEnd) {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()),
                                std::min(headEnd, buffer_.size()));
    const std::string_view line = data.substr(0, data.find("\r\n"));
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return;
    }
    logMethod_ = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    HttpRequest probe;
    // The target ends at the next space and goes through setTarget, so the logged path is decoded
    // the way routes see it, without its query.
    probe.setTarget(rest.substr(0, rest.find(' ')));
    logPath_ = probe.path;
}

template <class Stream> void HttpSession<Stream>::parseHeader(std::size_t headEnd) {
    // From here on, each request's head deadline counts from its own first byte.
    firstRequest_ = false;
    // A fresh parser for each request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes + kHeaderEnd.size()));
    // Each route's own bound applies once the head is read. (Boost 1.74 treats boost::none here as
    // a limit of zero.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    noteRequestLine(headEnd);
    const std::string_view head(static_cast<const char*>(buffer_.data().data()), headEnd);
    const std::string resource = Endpoint::resourceOf(logPath_);
    // Checked on the raw text before the parser sees it.
    if (hasFoldedLine(head)) {
        return send(Endpoint::error(400, resource, "folded header lines are not accepted"), false, true);
    }
    beast::error_code ec;
    const std::size_t used = parser_->put(net::buffer(head.data(), head.size()), ec);
    // Any bytes after the head stay in buffer_; the parser reads them first as body.
    buffer_.consume(used);
    if (ec || !parser_->is_header_done()) {
        // A head over the parser's limit gives 431; any other parse failure gives 400.
        const int status = ec == http::error::header_limit ? 431 : 400;
        return send(Endpoint::error(status, resource, "the request head is malformed: " + ec.message()),
                    false, true);
    }
    routeRequest();
}

template <class Stream> void HttpSession<Stream>::routeRequest() {
    const auto& msg = parser_->get();
    const std::string method(msg.method_string());
    // A chunked body, or a declared length above zero, means body bytes may follow the head.
    const bool hasBody = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    keepAlive_ = msg.keep_alive();
    // client_ is what the proxy rules name, and clientNetwork_ keys the body budget and the key
    // pool.
    client_ = context_.proxies.clientAddress(peer_, forwardedFor());
    clientNetwork_ = ClientAddress::networkOf(client_);
    // Set when the connection came in over a cap: answered 503 with Retry-After 5, then closed,
    // and drained when a body may follow.
    if (refusal_) {
        HttpReply full = Endpoint::error(503, Endpoint::resourceOf(logPath_), *refusal_);
        full.headers.emplace_back("Retry-After", "5");
        return send(std::move(full), false, hasBody);
    }
    route_ = context_.router.find(method, logPath_);
    if (route_ == nullptr) {
        // Without a route the body is not read, so the connection can go on only when there is none.
        return send(context_.router.refusal(logPath_), keepAlive_ && !hasBody, hasBody);
    }
    // A declared length over the route's bound is refused before any body byte is read.
    if (parser_->content_length().value_or(0) > route_->maxBody) {
        return send(Endpoint::error(413, route_->endpoint.resource(),
                                    "the request body is larger than " + rules::sizeText(route_->maxBody)),
                    false, true);
    }
    // Counted while reading, so a chunked body is refused at the bound, not after it is buffered.
    parser_->body_limit(route_->maxBody);
    // A declared body takes its budget before any byte of it is read or reserved.
    if (!holdBody(static_cast<std::size_t>(parser_->content_length().value_or(0)))) {
        // A chunked body or a zero length asks for 0 here, which always succeeds; a chunked body's
        // bytes are charged as they arrive.
        return send(
            busy(route_->endpoint.resource(), "too many request bodies are in progress; try again shortly"),
            false, true);
    }
    if (const auto length = parser_->content_length(); length && route_->bodyPadding > 0) {
        // Reserved before any body byte arrives: the body is then read into this one buffer.
        parser_->get().body().reserve(static_cast<std::size_t>(*length) + route_->bodyPadding);
    }
    continueThenReadBody();
}

template <class Stream> std::string HttpSession<Stream>::forwardedFor() const {
    std::string joined;
    if (context_.proxies.empty()) {
        return joined;
    }
    const auto& msg = parser_->get();
    for (auto [at, end] = msg.equal_range("X-Forwarded-For"); at != end; ++at) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined.append(at->value().data(), at->value().size());
    }
    return joined;
}

template <class Stream> void HttpSession<Stream>::continueThenReadBody() {
    state_ = State::Body;
    // The body starts with headerTimeout of credit and earns more as bytes arrive.
    bodyDeadline_ = Clock::now() + context_.limits.headerTimeout;
    const auto& msg = parser_->get();
    // 100 Continue goes out only for HTTP/1.1 or later, when the client asked for it and the body
    // is not already complete.
    if (parser_->is_done() || msg.version() < 11 ||
        !beast::iequals(msg[http::field::expect], "100-continue")) {
        return readBody();
    }
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    tcp().expires_after(context_.limits.headerTimeout);
    net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) {
                             return self->close();
                         }
                         self->readBody();
                     });
}

template <class Stream> void HttpSession<Stream>::readBody() {
    // A body already complete, or no body at all, goes straight to the endpoint.
    if (parser_->is_done()) {
        return dispatch();
    }
    tcp().expires_at(bodyDeadline_);
    // The parser takes the bytes left in buffer_ first, then reads from the stream.
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onBodyBytes(ec, n); });
}

template <class Stream> void HttpSession<Stream>::onBodyBytes(beast::error_code ec, std::size_t n) {
    // Time is earned by bytes sent, but never more than one window ahead: sending fast at first buys
    // no right to stall later.
    const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(n) / static_cast<double>(context_.limits.minBytesPerSecond)));
    bodyDeadline_ = std::min(bodyDeadline_ + earned, Clock::now() + context_.limits.bodyWindow);
    const std::string& resource = route_->endpoint.resource();
    // Hit by a chunked body, or by data beyond the declared length, as it crosses the route's
    // bound; the rest is drained after the reply.
    if (ec == http::error::body_limit) {
        return send(Endpoint::error(413, resource,
                                    "the request body is larger than " + rules::sizeText(route_->maxBody)),
                    false, true);
    }
    // What the body holds so far, without a chunked body's framing.
    if (!holdBody(parser_->get().body().size())) {
        return send(busy(resource, "too many request bodies are in progress; try again shortly"), false,
                    true);
    }
    // The stream has already closed the socket, so only the log records the 408.
    if (isTimeout(ec)) {
        logTimeout();
        return close();
    }
    // The peer is gone or the read was cancelled, so no reply can be sent.
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset) {
        return close();
    }
    if (ec) {
        // Not drained, since the rest of a malformed body cannot be framed.
        return send(Endpoint::error(400, resource, "the request body is malformed: " + ec.message()), false);
    }
    readBody();
}

template <class Stream> void HttpSession<Stream>::dispatch() {
    // The paths are tried in order: key derivation, the loop itself, a loop turn for short reads,
    // a waiting hook, and last the worker pool.
    state_ = State::Working;
    HttpRequest request = takeRequest();
    if (route_->derivesKey && route_->derivesKey(request)) {
        return runKeyWork(*route_, std::move(request));
    }
    if (route_->onLoop && route_->onLoop(request)) {
        return send(route_->endpoint(request), keepAlive_);
    }
    if (route_->shortRead) {
        // When no turn is free, the request falls through to the waiting or worker path.
        if (const LoopShare::Turn turn = context_.loopShare.tryTake()) {
            return send(route_->endpoint(request), keepAlive_);
        }
    }
    if (route_->startWaiting) {
        return startWaiting(*route_, std::move(request));
    }
    runOnWorker(*route_, std::move(request));
}

template <class Stream> void HttpSession<Stream>::startWaiting(const Route& route, HttpRequest request) {
    auto self = this->shared_from_this();
    // Held in a shared_ptr so the hook and its callback can both refer to the request after this
    // call returns.
    auto held = std::make_shared<HttpRequest>(std::move(request));
    const Route* target = &route;
    const bool started = route.startWaiting(*held, [self, held, target](std::optional<Route::Finish> finish) {
        // The callback may run on any thread, so it comes back to the session's executor. An empty
        // finish means the worker pool makes the reply.
        net::dispatch(self->stream_.get_executor(), [self, held, target, finish = std::move(finish)] {
            if (!finish) {
                return self->runOnWorker(*target, std::move(*held));
            }
            self->send(target->endpoint.finish(*held, *finish), self->keepAlive_);
        });
    });
    // A hook that did not start leaves the request to the worker pool.
    if (!started) {
        runOnWorker(route, std::move(*held));
    }
}

template <class Stream> void HttpSession<Stream>::runOnWorker(const Route& route, HttpRequest request) {
    auto self = this->shared_from_this();
    // Keeps the event loop running while the reply is being made, so a stop waits for it.
    auto work = net::make_work_guard(stream_.get_executor());
    const Route* target = &route;
    // A full queue is answered 503 and the connection closes.
    const bool queued = context_.workers.tryPost([self, work, target, request = std::move(request)] {
        HttpReply reply = target->endpoint(request);
        // The endpoint ran on a worker thread; the reply is written from the session's executor.
        net::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
            self->send(std::move(reply), self->keepAlive_);
        });
    });
    if (!queued) {
        send(busy(route.endpoint.resource(), "the server is busy; try again shortly"), false);
    }
}

template <class Stream> void HttpSession<Stream>::runKeyWork(const Route& route, HttpRequest request) {
    auto self = this->shared_from_this();
    auto work = net::make_work_guard(stream_.get_executor());
    const Route* target = &route;
    // Keyed by clientNetwork_. The job makes the reply on a key thread and returns a continuation
    // that the pool runs afterwards. The reply sits in a shared_ptr so that continuation can be
    // copied.
    const auto verdict = context_.keyWork.tryPost(
        clientNetwork_, [self, work, target, request = std::move(request)]() -> KeyWorkPool::Then {
            auto reply = std::make_shared<HttpReply>(target->endpoint(request));
            return [self, work, reply] {
                net::post(self->stream_.get_executor(),
                          [self, reply]() { self->send(std::move(*reply), self->keepAlive_); });
            };
        });
    // The body was read in full, so both refusals can keep the connection alive. An accepted job
    // replies later, through its continuation.
    if (verdict == KeyWorkPool::Verdict::AddressBusy) {
        send(
            busy(route.endpoint.resource(), "a key derivation of your address is still running; wait for it"),
            keepAlive_);
    } else if (verdict == KeyWorkPool::Verdict::Full) {
        send(busy(route.endpoint.resource(), "too many key derivations are waiting; try again shortly"),
             keepAlive_);
    }
}

template <class Stream> HttpRequest HttpSession<Stream>::takeRequest() {
    auto& msg = parser_->get();
    HttpRequest request;
    request.method = std::string(msg.method_string());
    request.setTarget(std::string_view(msg.target().data(), msg.target().size()));
    for (const auto& field : msg) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    // The body is moved out of the parser, which is not read again for this request.
    request.body = std::move(msg.body());
    request.peer = peer_;
    request.client = client_;
    return request;
}

// Only the increase is taken. With 1000 held, a total of 1500 takes 500 more and a total of 800
// takes nothing. On failure bodyHeld_ stays as it was.
template <class Stream> bool HttpSession<Stream>::holdBody(std::size_t total) {
    if (total <= bodyHeld_) {
        return true;
    }
    if (!context_.bodies.take(clientNetwork_, total - bodyHeld_)) {
        return false;
    }
    bodyHeld_ = total;
    return true;
}

// Gives back everything held, then holds zero, so a later call gives back nothing.
template <class Stream> void HttpSession<Stream>::releaseBody() {
    context_.bodies.give(clientNetwork_, bodyHeld_);
    bodyHeld_ = 0;
}

template <class Stream> void HttpSession<Stream>::send(HttpReply reply, bool keepAlive, bool drain) {
    // The request, and its body, is done with once its reply exists.
    releaseBody();
    state_ = State::Writing;
    // Once stopping, the reply ends the connection.
    keepAlive_ = keepAlive && !stopping_;
    drain_ = drain;
    sentStatus_ = reply.status;
    http::response<http::string_body> out;
    // Mirrors the request's version when the head was parsed; otherwise, as for a 431 before
    // parsing, uses HTTP/1.1.
    out.version(parser_ && parser_->is_header_done() ? parser_->get().version() : 11);
    out.result(static_cast<unsigned>(reply.status));
    // Set first, so a reply header of the same name replaces it.
    out.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : reply.headers) {
        out.set(name, value);
    }
    out.body() = std::move(reply.body);
    out.keep_alive(keepAlive_);
    // Sets Content-Length from the body.
    out.prepare_payload();
    beast::error_code ec;
    // Only the head is serialized to text; the body stays a separate buffer and goes out beside
    // it.
    wire_ = headText(out, ec);
    body_ = std::move(out.body()); // written beside the head, not copied behind it
    if (ec) {
        // Not seen with a text body; the connection cannot carry a half-written reply on.
        spdlog::error("a reply could not be written out: {}", ec.message());
        return close();
    }
    written_ = 0;
    writeSome();
}

template <class Stream>
std::string HttpSession<Stream>::headText(http::response<http::string_body>& reply, beast::error_code& ec) {
    std::string text;
    text.reserve(256);
    http::response_serializer<http::string_body> serializer(reply);
    serializer.split(true);
    while (!ec && !serializer.is_header_done()) {
        serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
            for (const auto piece : beast::buffers_range_ref(buffers)) {
                text.append(static_cast<const char*>(piece.data()), piece.size());
            }
            serializer.consume(beast::buffer_bytes(buffers));
        });
    }
    return text;
}

template <class Stream> void HttpSession<Stream>::writeSome() {
    // Each step of the write must make progress within the head timeout; a stalled reader is closed.
    tcp().expires_after(context_.limits.headerTimeout);
    auto then = [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
        self->written_ += n;
        // written_ counts bytes across both buffers.
        if (ec || self->written_ >= self->wire_.size() + self->body_.size()) {
            return self->onSent(ec);
        }
        self->writeSome();
    };
    // With a head of 100 bytes, a body of 50 and 120 written, the head buffer is empty and the
    // body buffer starts at offset 20 with 30 bytes left.
    const std::size_t head = std::min(written_, wire_.size());
    const std::size_t body = written_ - head;
    const std::array<net::const_buffer, 2> rest{net::buffer(wire_.data() + head, wire_.size() - head),
                                                net::buffer(body_.data() + body, body_.size() - body)};
    stream_.async_write_some(rest, std::move(then));
}

template <class Stream> void HttpSession<Stream>::onSent(beast::error_code ec) {
    // Logged whether the write succeeded or failed.
    context_.log.write(logMethod_, logPath_, sentStatus_, started_);
    std::string().swap(wire_);
    std::string().swap(body_);
    if (ec) {
        return close();
    }
    if (!keepAlive_) {
        // A drain is chosen when the request body may not have been read, so the client can still
        // receive the reply.
        return drain_ ? drainThenClose() : closeGracefully();
    }
    awaitRequest();
}

template <class Stream> void HttpSession<Stream>::logTimeout() {
    // The stream closed the socket when its deadline passed, so the client gets no reply; the log says 408.
    context_.log.write(logMethod_, logPath_, 408, started_);
}

template <class Stream> void HttpSession<Stream>::drainThenClose() {
    state_ = State::Closing;
    if constexpr (std::is_same_v<Stream, PlainStream>) {
        beast::error_code ignored; // the peer may be gone already; the close below still happens
        // Only plain TCP half-closes, so the client sees end of stream after the reply.
        tcp().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
    tcp().expires_after(context_.limits.drainTime);
    drainMore();
}

template <class Stream> void HttpSession<Stream>::drainMore() {
    // Reads at most four times the route's body bound, or four times Endpoint::kMaxBody without a
    // route. The drainTime deadline ends it sooner.
    const std::size_t bound = 4 * (route_ != nullptr ? route_->maxBody : Endpoint::kMaxBody);
    // Read into the request buffer's spare room and never kept.
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = this->shared_from_this(), bound](beast::error_code ec, std::size_t n) {
                                self->drained_ += n;
                                if (ec || self->drained_ >= bound) {
                                    return self->close();
                                }
                                self->drainMore();
                            });
}

template <class Stream> void HttpSession<Stream>::closeGracefully() {
    state_ = State::Closing;
    if constexpr (std::is_same_v<Stream, PlainStream>) {
        close();
    } else {
        // Sends the TLS close notice within two seconds, then closes whatever the outcome.
        tcp().expires_after(kTlsCloseTime);
        stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close(); });
    }
}

template <class Stream> void HttpSession<Stream>::close() {
    state_ = State::Closing;
    // Budget is given back here too, because a close can come without a reply being sent.
    releaseBody();
    beast::error_code ignored; // closing a socket the peer already reset is not a fault
    tcp().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    tcp().close();
}

// Member definitions live in this file, so both stream types are instantiated here.
template class HttpSession<PlainStream>;
template class HttpSession<TlsStream>;

} // namespace mosspost::server
